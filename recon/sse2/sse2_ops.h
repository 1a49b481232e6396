// Small SSE2 helpers shared by the vectorised kernels: loads and stores of 4, 8 and 16
// bytes at any alignment, widening of bytes to 16-bit lanes, and the exact rounding
// averages of 16-bit lanes. Only SSE2 intrinsics, so the same code builds for 32-bit x86
// (with -msse2) and x86-64.
#pragma once

#if !defined(__SSE2__)
#error "the vectorised kernels need SSE2 (-msse2 on 32-bit x86)"
#endif

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace sse2 {

inline __m128i Load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void Store4(uint8_t* p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The upper 8 bytes of v to p.
inline void Store8High(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(v, v));
}

inline __m128i Load16(const void* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(void* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Two 8-byte rows in one vector (the first in the low half).
inline __m128i Load8x2(const uint8_t* p, intptr_t stride) {
    return _mm_unpacklo_epi64(Load8(p), Load8(p + stride));
}

inline void Store8x2(uint8_t* p, intptr_t stride, __m128i v) {
    Store8(p, v);
    Store8High(p + stride, v);
}

// Four 4-byte rows in one vector (the first in the lowest 4 bytes).
inline __m128i Load4x4(const uint8_t* p, intptr_t stride) {
    const __m128i a = _mm_unpacklo_epi32(Load4(p), Load4(p + stride));
    const __m128i b = _mm_unpacklo_epi32(Load4(p + 2 * stride), Load4(p + 3 * stride));
    return _mm_unpacklo_epi64(a, b);
}

inline void Store4x4(uint8_t* p, intptr_t stride, __m128i v) {
    Store4(p, v);
    Store4(p + stride, _mm_srli_si128(v, 4));
    Store4(p + 2 * stride, _mm_srli_si128(v, 8));
    Store4(p + 3 * stride, _mm_srli_si128(v, 12));
}

// The 16 samples of a W-wide block a vector holds: one row of 16, two of 8, four of 4.
template <int W>
inline __m128i LoadUnit(const uint8_t* p, intptr_t s) {
    if constexpr (W == 16)
        return Load16(p);
    else if constexpr (W == 8)
        return Load8x2(p, s);
    else
        return Load4x4(p, s);
}

template <int W>
inline void StoreUnit(uint8_t* p, intptr_t s, __m128i v) {
    if constexpr (W == 16)
        Store16(p, v);
    else if constexpr (W == 8)
        Store8x2(p, s, v);
    else
        Store4x4(p, s, v);
}

inline __m128i WidenLo(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i WidenHi(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// floor((a - b) / 2) of signed 16-bit lanes, exact for every pair (the difference may
// need 17 bits): the unsigned rounding average of a + 32768 and 32767 - b.
inline __m128i HalfDifference16(__m128i a, __m128i b) {
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    const __m128i ua = _mm_xor_si128(a, sign);
    const __m128i ub = _mm_xor_si128(b, _mm_set1_epi16(0x7FFF));
    return _mm_xor_si128(_mm_avg_epu16(ua, ub), sign);
}

}  // namespace sse2
