// A fill of memory that nothing reads again soon (a picture's motion rows, reset at its
// first slice and rewritten macroblock by macroblock much later): the SSE2 form stores
// whole lines straight to memory, so no line is first read in and nothing the caches
// hold is pushed out for it. Both forms leave the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// bytes bytes from dst set to value; the stores are complete (fenced) on return, so a
// later store that publishes the memory to another thread cannot pass them.
void FillBypassingCaches(void* dst, uint8_t value, size_t bytes);
// The portable twin (memset).
void FillBypassingCachesPortable(void* dst, uint8_t value, size_t bytes);
