// SSE2 twins of the residual kernels that both roads share (mb/residual_kernels.h,
// mb/dc_transforms.h): the same arguments, stride rounding, coefficient clearing and,
// for every input, the same values.
#include "mb/sse2/residual_kernels_sse2.h"

#include <cassert>

#include "mb/sse2/transform_lanes_sse2.h"

using namespace sse2_lanes;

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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_unpacklo_epi64(_mm_add_epi16(u0, u2), _mm_sub_epi16(u0, u2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8), _mm_unpacklo_epi64(_mm_sub_epi16(u1, u3), _mm_add_epi16(u1, u3)));
}

void InvTransform4x4ToS16(int16_t* dst, int stride, int16_t* coef) {
    __m128i r[4];
    Residual4x4(coef, r);
    const intptr_t s = stride & ~3;
    // Unrolled, so the rows go from registers to dst (as a loop they went through the stack).
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * s), r[y]);
}

void InvTransform8x8ToS16(int16_t* dst, int stride, int16_t* coef) {
    // Callers keep their coefficient blocks aligned; a block that is not is transformed
    // all the same (and stopped in debug builds, where it shows a caller's fault).
    assert((reinterpret_cast<uintptr_t>(coef) & 15) == 0);
    __m128i r[8];
    Residual8x8<false>(coef, r);
    const intptr_t s = stride & ~7;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * s), r[y]);
}
