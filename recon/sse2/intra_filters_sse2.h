// Byte-lane filters of the intra predictors, exact for every 8-bit input.
#pragma once

#include "recon/sse2/sse2_ops.h"

namespace sse2 {

// (l + 2c + r + 2) >> 2: the rounding average of c with floor((l + r) / 2).
inline __m128i Filter121(__m128i l, __m128i c, __m128i r) {
    const __m128i floor_lr =
        _mm_sub_epi8(_mm_avg_epu8(l, r), _mm_and_si128(_mm_xor_si128(l, r), _mm_set1_epi8(1)));
    return _mm_avg_epu8(c, floor_lr);
}

inline __m128i Splat8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }

// One byte in lane 0, the others 0.
inline __m128i Lane0(int v) { return _mm_cvtsi32_si128(v & 0xFF); }

// Lanes below n taken from a, the others from b (n = 1 .. 15).
inline __m128i TakeLow(int n, __m128i a, __m128i b) {
    alignas(16) static constexpr uint8_t kOnes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 0};
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - n));
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

}  // namespace sse2
