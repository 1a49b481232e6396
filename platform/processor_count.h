// The number of processors the process may run on: the set bits of its affinity mask
// (sched_getaffinity), which stands for the system affinity mask the decoders size
// their worker pools by.
#pragma once

#include <cstdint>

// 0 when the mask cannot be read or is empty; callers choose their own fallback.
uint32_t ProcessorCount();

// Tests: make ProcessorCount answer n (0 included) until cleared.
void SetProcessorCountOverride(uint32_t n);
void ClearProcessorCountOverride();
