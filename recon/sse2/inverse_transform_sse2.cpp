// Inverse transforms (clauses 8.5.10, 8.5.12.2, 8.5.13.2) in wrapping 16-bit lanes: one
// register per column of coefficients, the first pass across the columns, a transpose,
// the second pass across the rows. The rounding (x + 32) >> 6 is taken as
// ((x >> 1) + 16) >> 5, which is the same value and cannot wrap, so values near 32767
// round up to 512 as in the portable kernels.
#include "recon/sse2/inverse_transform_sse2.h"

#include "recon/sse2/sse2_ops.h"

namespace {

using namespace sse2;

inline __m128i LoadA(const int16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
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
    Store16(coef, zero);
    Store16(coef + 8, zero);
    // Lane y of column register x is value 4x + y: the first pass runs along each row.
    __m128i f[4], t[4], h[4];
    Inverse4(c01, _mm_unpackhi_epi64(c01, c01), c23, _mm_unpackhi_epi64(c23, c23), f);
    Transpose4(f, t);  // t[y]: row y, lane x
    // Second pass down the columns: lanes are columns, registers rows.
    Inverse4(t[0], t[1], t[2], t[3], h);
    for (int y = 0; y < 4; ++y) r[y] = RoundResidual(h[y]);
}

// Residual rows r[y] (lanes = columns) of a column-major 8x8 block; clears it.
inline void Residual8x8(int16_t* coef, __m128i r[8]) {
    __m128i c[8], g[8], t[8];
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < 8; ++x) {
        c[x] = LoadA(coef + 8 * x);
        _mm_store_si128(reinterpret_cast<__m128i*>(coef + 8 * x), zero);
    }
    Inverse8(c, g);
    Transpose8(g, t);
    Inverse8(t, g);
    for (int y = 0; y < 8; ++y) r[y] = RoundResidual(g[y]);
}

}  // namespace

void InvHadamard4x4(int16_t* c) {
    const __m128i x01 = LoadU(c), x23 = LoadU(c + 8);
    const __m128i x[4] = {x01, _mm_unpackhi_epi64(x01, x01), x23, _mm_unpackhi_epi64(x23, x23)};
    // First pass along each grid row (lane i of x[j] is grid column j, row i).
    const __m128i s0 = _mm_add_epi16(x[0], x[1]), s1 = _mm_sub_epi16(x[0], x[1]);
    const __m128i s2 = _mm_add_epi16(x[2], x[3]), s3 = _mm_sub_epi16(x[2], x[3]);
    const __m128i t[4] = {_mm_add_epi16(s0, s2), _mm_sub_epi16(s0, s2), _mm_sub_epi16(s1, s3),
                          _mm_add_epi16(s1, s3)};
    __m128i y[4];
    Transpose4(t, y);  // y[i]: the first pass of grid row i, lane k
    const __m128i u0 = _mm_add_epi16(y[0], y[1]), u1 = _mm_sub_epi16(y[0], y[1]);
    const __m128i u2 = _mm_add_epi16(y[2], y[3]), u3 = _mm_sub_epi16(y[2], y[3]);
    Store16(c, _mm_unpacklo_epi64(_mm_add_epi16(u0, u2), _mm_sub_epi16(u0, u2)));
    Store16(c + 8, _mm_unpacklo_epi64(_mm_sub_epi16(u1, u3), _mm_add_epi16(u1, u3)));
}

void InvTransform4x4Add(uint8_t* dst, int stride, int16_t* coef) {
    __m128i r[4];
    Residual4x4(coef, r);
    const intptr_t s = stride & ~3;
    for (int y = 0; y < 4; y += 2) {
        const __m128i pred = WidenLo(_mm_unpacklo_epi32(Load4(dst + y * s), Load4(dst + (y + 1) * s)));
        const __m128i out = _mm_packus_epi16(_mm_add_epi16(pred, _mm_unpacklo_epi64(r[y], r[y + 1])),
                                             _mm_setzero_si128());
        Store4(dst + y * s, out);
        Store4(dst + (y + 1) * s, _mm_srli_si128(out, 4));
    }
}

void InvTransform8x8Add(uint8_t* dst, int stride, int16_t* coef) {
    __m128i r[8];
    Residual8x8(coef, r);
    const intptr_t s = stride & ~15;
    for (int y = 0; y < 8; y += 2) {
        const __m128i pred = Load8x2(dst + y * s, s);
        const __m128i out = _mm_packus_epi16(_mm_add_epi16(WidenLo(pred), r[y]),
                                             _mm_add_epi16(WidenHi(pred), r[y + 1]));
        Store8x2(dst + y * s, s, out);
    }
}

void InvTransformDc4x4Add(uint8_t* dst, int stride, int16_t* coef) {
    const int dc = (static_cast<int>(coef[0]) + 32) >> 6;
    coef[0] = 0;
    // A saturating add of min(dc, 255) or subtract of min(-dc, 255) is Clip1(pred + dc).
    const __m128i up = _mm_set1_epi8(static_cast<char>(dc > 0 ? (dc > 255 ? 255 : dc) : 0));
    const __m128i down = _mm_set1_epi8(static_cast<char>(dc < 0 ? (dc < -255 ? 255 : -dc) : 0));
    const __m128i pred = Load4x4(dst, stride);
    Store4x4(dst, stride, _mm_subs_epu8(_mm_adds_epu8(pred, up), down));
}

void InvTransform4x4ToS16(int16_t* dst, int stride, int16_t* coef) {
    __m128i r[4];
    Residual4x4(coef, r);
    const intptr_t s = stride & ~3;
    for (int y = 0; y < 4; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * s), r[y]);
}

void InvTransform8x8ToS16(int16_t* dst, int stride, int16_t* coef) {
    if (reinterpret_cast<uintptr_t>(coef) & 15) return;
    __m128i r[8];
    Residual8x8(coef, r);
    const intptr_t s = stride & ~7;
    for (int y = 0; y < 8; ++y) Store16(dst + y * s, r[y]);
}
