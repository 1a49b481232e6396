/*
 * Tells an optional observer, then sleeps, or only yields when ms is 0.
 */
#include "platform/sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<SleepObserver> g_observer{nullptr};
}  // namespace

void SetSleepObserver(SleepObserver observer) { g_observer = observer; }

void Sleep(uint32_t ms) {
    // The local copy keeps the tested pointer the one called.
    if (const SleepObserver observer = g_observer.load(std::memory_order_relaxed)) observer(ms);
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
