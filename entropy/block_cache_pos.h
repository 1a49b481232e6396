// Entry of each 4x4 block in the 8-wide neighbour caches of the macroblock layer:
// luma blocks 0-15 in decoding order, then Cb 16-19 and Cr 20-23. For the block at
// entry p, the left neighbour is p - 1 and the upper one p - 8.
#pragma once

#include <cstdint>

inline constexpr uint8_t BlockCachePos[24] = {
    12, 13, 20, 21, 14, 15, 22, 23, 28, 29, 36, 37, 30, 31, 38, 39,  // luma
    9, 10, 17, 18,                                                   // Cb
    33, 34, 41, 42,                                                  // Cr
};
