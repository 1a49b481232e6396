/*
 * Counts the affinity mask afresh on each call unless an override is stored.
 */
#include "platform/processor_count.h"

#include <sched.h>

#include <atomic>

namespace {
// Marks the absence of an override, because 0 is itself a valid one.
constexpr uint32_t kNoOverride = 0xFFFFFFFFu;
std::atomic<uint32_t> g_override{kNoOverride};
}  // namespace

uint32_t ProcessorCount() {
    uint32_t o = g_override.load(std::memory_order_relaxed);
    if (o != kNoOverride) return o;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    return uint32_t(CPU_COUNT(&set));
}

void SetProcessorCountOverride(uint32_t n) { g_override.store(n); }
void ClearProcessorCountOverride() { g_override.store(kNoOverride); }
