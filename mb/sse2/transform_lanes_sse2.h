// The inverse transforms' arithmetic in wrapping 16-bit SSE2 lanes (clauses 8.5.12.2
// and 8.5.13.2), shared by the software decoder's picture-adding transforms and both
// roads' 16-bit residual transforms: one register per column of coefficients, the first
// pass across the columns, a transpose, the second pass across the rows. The rounding
// (x + 32) >> 6 is taken as ((x >> 1) + 16) >> 5, which is the same value and cannot
// wrap, so values near 32767 round up to 512 as in the portable kernels
// (mb/transform_core.h).
#pragma once

#if !defined(__SSE2__)
#error "the vectorised kernels need SSE2 (-msse2 on 32-bit x86)"
#endif

#include <emmintrin.h>

#include <cstdint>

namespace sse2_lanes {

inline __m128i LoadU(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One-dimensional 4-point transform of lanes (clause 8.5.12.2).
inline void Inverse4(__m128i d0, __m128i d1, __m128i d2, __m128i d3, __m128i f[4]) {
    const __m128i e0 = _mm_add_epi16(d0, d2);
    const __m128i e1 = _mm_sub_epi16(d0, d2);
    const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(d1, 1), d3);
    const __m128i e3 = _mm_add_epi16(d1, _mm_srai_epi16(d3, 1));
    f[0] = _mm_add_epi16(e0, e3);
    f[1] = _mm_add_epi16(e1, e2);
    f[2] = _mm_sub_epi16(e1, e2);
    f[3] = _mm_sub_epi16(e0, e3);
}

// One-dimensional 8-point transform of lanes (clause 8.5.13.2).
inline void Inverse8(const __m128i d[8], __m128i g[8]) {
    auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
    auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi16(a, b); };
    auto sr1 = [](__m128i a) { return _mm_srai_epi16(a, 1); };
    auto sr2 = [](__m128i a) { return _mm_srai_epi16(a, 2); };
    const __m128i e0 = add(d[0], d[4]);
    const __m128i e1 = sub(sub(sub(d[5], d[3]), d[7]), sr1(d[7]));
    const __m128i e2 = sub(d[0], d[4]);
    const __m128i e3 = sub(sub(add(d[1], d[7]), d[3]), sr1(d[3]));
    const __m128i e4 = sub(sr1(d[2]), d[6]);
    const __m128i e5 = add(add(sub(d[7], d[1]), d[5]), sr1(d[5]));
    const __m128i e6 = add(d[2], sr1(d[6]));
    const __m128i e7 = add(add(add(d[3], d[5]), d[1]), sr1(d[1]));
    const __m128i f0 = add(e0, e6);
    const __m128i f1 = add(e1, sr2(e7));
    const __m128i f2 = add(e2, e4);
    const __m128i f3 = add(e3, sr2(e5));
    const __m128i f4 = sub(e2, e4);
    const __m128i f5 = sub(sr2(e3), e5);
    const __m128i f6 = sub(e0, e6);
    const __m128i f7 = sub(e7, sr2(e1));
    g[0] = add(f0, f7);
    g[1] = add(f2, f5);
    g[2] = add(f4, f3);
    g[3] = add(f6, f1);
    g[4] = sub(f6, f1);
    g[5] = sub(f4, f3);
    g[6] = sub(f2, f5);
    g[7] = sub(f0, f7);
}

// Transposes the low four lanes of four registers.
inline void Transpose4(const __m128i a[4], __m128i t[4]) {
    const __m128i ab = _mm_unpacklo_epi16(a[0], a[1]);  // a0 b0 a1 b1 a2 b2 a3 b3
    const __m128i cd = _mm_unpacklo_epi16(a[2], a[3]);
    const __m128i lo = _mm_unpacklo_epi32(ab, cd);  // a0 b0 c0 d0 a1 b1 c1 d1
    const __m128i hi = _mm_unpackhi_epi32(ab, cd);
    t[0] = lo;
    t[1] = _mm_unpackhi_epi64(lo, lo);
    t[2] = hi;
    t[3] = _mm_unpackhi_epi64(hi, hi);
}

inline void Transpose8(const __m128i a[8], __m128i t[8]) {
    const __m128i a01l = _mm_unpacklo_epi16(a[0], a[1]), a01h = _mm_unpackhi_epi16(a[0], a[1]);
    const __m128i a23l = _mm_unpacklo_epi16(a[2], a[3]), a23h = _mm_unpackhi_epi16(a[2], a[3]);
    const __m128i a45l = _mm_unpacklo_epi16(a[4], a[5]), a45h = _mm_unpackhi_epi16(a[4], a[5]);
    const __m128i a67l = _mm_unpacklo_epi16(a[6], a[7]), a67h = _mm_unpackhi_epi16(a[6], a[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a01l, a23l), b1 = _mm_unpackhi_epi32(a01l, a23l);
    const __m128i b2 = _mm_unpacklo_epi32(a01h, a23h), b3 = _mm_unpackhi_epi32(a01h, a23h);
    const __m128i b4 = _mm_unpacklo_epi32(a45l, a67l), b5 = _mm_unpackhi_epi32(a45l, a67l);
    const __m128i b6 = _mm_unpacklo_epi32(a45h, a67h), b7 = _mm_unpackhi_epi32(a45h, a67h);
    t[0] = _mm_unpacklo_epi64(b0, b4);
    t[1] = _mm_unpackhi_epi64(b0, b4);
    t[2] = _mm_unpacklo_epi64(b1, b5);
    t[3] = _mm_unpackhi_epi64(b1, b5);
    t[4] = _mm_unpacklo_epi64(b2, b6);
    t[5] = _mm_unpackhi_epi64(b2, b6);
    t[6] = _mm_unpacklo_epi64(b3, b7);
    t[7] = _mm_unpackhi_epi64(b3, b7);
}

// (x + 32) >> 6 of every lane without wrapping.
inline __m128i RoundResidual(__m128i x) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(x, 1), _mm_set1_epi16(16)), 5);
}

// Residual rows r[y] (lanes 0..3 = columns) of a column-major 4x4 block; clears it.
inline void Residual4x4(int16_t* coef, __m128i r[4]) {
    const __m128i c01 = LoadU(coef), c23 = LoadU(coef + 8);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8), zero);
    // Lane y of column register x is value 4x + y: the first pass runs along each row.
    __m128i f[4], t[4], h[4];
    Inverse4(c01, _mm_unpackhi_epi64(c01, c01), c23, _mm_unpackhi_epi64(c23, c23), f);
    Transpose4(f, t);  // t[y]: row y, lane x
    // Second pass down the columns: lanes are columns, registers rows.
    Inverse4(t[0], t[1], t[2], t[3], h);
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) r[y] = RoundResidual(h[y]);
}

// Residual rows r[y] of two column-major 4x4 blocks side by side, coef (lanes 0..3) and
// coef + 16 (lanes 4..7): Residual4x4 of both in one pass; clears them.
inline void Residual4x4Pair(int16_t* coef, __m128i r[4]) {
    const __m128i a01 = LoadU(coef), a23 = LoadU(coef + 8);
    const __m128i b01 = LoadU(coef + 16), b23 = LoadU(coef + 24);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 32; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + i), zero);
    // Register x holds column x of the left block, then column x of the right one.
    __m128i f[4], h[4];
    Inverse4(_mm_unpacklo_epi64(a01, b01), _mm_unpackhi_epi64(a01, b01), _mm_unpacklo_epi64(a23, b23),
             _mm_unpackhi_epi64(a23, b23), f);
    // Each half transposed on its own: rows 0-1 and 2-3 of the left and of the right block.
    const __m128i l01 = _mm_unpacklo_epi16(f[0], f[1]), l23 = _mm_unpacklo_epi16(f[2], f[3]);
    const __m128i r01 = _mm_unpackhi_epi16(f[0], f[1]), r23 = _mm_unpackhi_epi16(f[2], f[3]);
    const __m128i left_lo = _mm_unpacklo_epi32(l01, l23), left_hi = _mm_unpackhi_epi32(l01, l23);
    const __m128i right_lo = _mm_unpacklo_epi32(r01, r23), right_hi = _mm_unpackhi_epi32(r01, r23);
    Inverse4(_mm_unpacklo_epi64(left_lo, right_lo), _mm_unpackhi_epi64(left_lo, right_lo),
             _mm_unpacklo_epi64(left_hi, right_hi), _mm_unpackhi_epi64(left_hi, right_hi), h);
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) r[y] = RoundResidual(h[y]);
}

// Residual rows r[y] (lanes = columns) of the column registers c[x] of an 8x8 block.
inline void Residual8x8Columns(const __m128i c[8], __m128i r[8]) {
    __m128i g[8], t[8];
    Inverse8(c, g);
    Transpose8(g, t);
    Inverse8(t, g);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) r[y] = RoundResidual(g[y]);
}

// Residual rows r[y] (lanes = columns) of a column-major 8x8 block; clears it. kAligned:
// the block lies on a 16-byte boundary (aligned loads and stores), else any address.
template <bool kAligned = true>
inline void Residual8x8(int16_t* coef, __m128i r[8]) {
    __m128i c[8];
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) {
        __m128i* p = reinterpret_cast<__m128i*>(coef + 8 * x);
        if constexpr (kAligned) {
            c[x] = _mm_load_si128(p);
            _mm_store_si128(p, zero);
        } else {
            c[x] = _mm_loadu_si128(p);
            _mm_storeu_si128(p, zero);
        }
    }
    Residual8x8Columns(c, r);
}

}  // namespace sse2_lanes
