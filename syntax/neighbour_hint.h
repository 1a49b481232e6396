// A cache hint for the neighbour motion that the macroblocks to the right will load: the
// row above was written a whole row of macroblocks earlier, long enough for the nearer
// caches to have dropped it. A hint never faults and changes no result, so an address
// past the end of a row is harmless; it is formed as an integer so that no pointer leaves
// its array.
#pragma once

#include <cstddef>
#include <cstdint>

inline void HintAhead(const void* p, ptrdiff_t bytes) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes)));
}
