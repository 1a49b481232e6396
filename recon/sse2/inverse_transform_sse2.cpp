// The picture-adding inverse transforms (clauses 8.5.12.2, 8.5.13.2) in wrapping 16-bit
// lanes, over the arithmetic of mb/sse2/transform_lanes_sse2.h.
#include "recon/sse2/inverse_transform_sse2.h"

#include "mb/sse2/transform_lanes_sse2.h"
#include "recon/sse2/sse2_ops.h"

using namespace sse2;
using namespace sse2_lanes;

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
