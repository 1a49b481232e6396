// Positions of the luma 4x4 blocks of a macroblock in decoding order (luma4x4BlkIdx,
// clause 6.4.3, the inverse 4x4 luma block scan), in 4-sample units.
#pragma once

#include <cstdint>

constexpr uint8_t kLuma4x4BlockX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t kLuma4x4BlockY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
