// Cache hints: the line at p + bytes is asked for ahead of its use. A hint never faults
// and changes no result, so the address may lie past the end of its array; it is formed
// as an integer so that no pointer leaves its array. Always inline: g++ takes a function
// of hints alone for one without effects and drops its calls.
#pragma once

#include <cstddef>
#include <cstdint>

[[gnu::always_inline]] inline void HintRead(const void* p, ptrdiff_t bytes = 0) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes)));
}

// The line is about to be written.
[[gnu::always_inline]] inline void HintWrite(const void* p, ptrdiff_t bytes = 0) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes)), 1);
}
