// Sample helpers shared by the portable kernels.
#pragma once

#include <cstdint>

// Clip1 of 8-bit samples: Clip3(0, 255, v).
inline uint8_t Clip1(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Rounding average of two 8-bit values.
inline uint8_t Avg2(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
