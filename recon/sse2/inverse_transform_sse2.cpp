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
#pragma GCC unroll 2
    for (int y = 0; y < 4; y += 2) {
        const __m128i pred = WidenLo(_mm_unpacklo_epi32(Load4(dst + y * s), Load4(dst + (y + 1) * s)));
        const __m128i out = _mm_packus_epi16(_mm_add_epi16(pred, _mm_unpacklo_epi64(r[y], r[y + 1])),
                                             _mm_setzero_si128());
        Store4(dst + y * s, out);
        Store4(dst + (y + 1) * s, _mm_srli_si128(out, 4));
    }
}

namespace {

// The DC steps of one block (DC coefficient in 16-bit lane 0) or two side by side (lanes 0
// and 1, kPair): (DC + 32) >> 6 rounded as the transforms round, as a saturating byte add
// (up) and subtract (down), each at most 255, which together give Clip1(pred + dc). One
// block's step fills every byte; a pair's fills bytes 0-3 and 8-11 with the left block's,
// 4-7 and 12-15 with the right one's: two 8-byte rows a vector.
struct DcSteps {
    __m128i up, down;
};

template <bool kPair>
inline DcSteps DcStepsOf(__m128i dc) {
    dc = RoundResidual(dc);
    auto spread = [](__m128i bytes) {
        bytes = _mm_unpacklo_epi8(bytes, bytes);
        bytes = _mm_unpacklo_epi16(bytes, bytes);
        return _mm_shuffle_epi32(bytes, kPair ? 0x44 : 0);
    };
    const __m128i zero = _mm_setzero_si128();
    return {spread(_mm_packus_epi16(dc, zero)), spread(_mm_packus_epi16(_mm_sub_epi16(zero, dc), zero))};
}

// The DC coefficient of the block at coef in lane 0, cleared in the block.
inline __m128i TakeDc(int16_t* coef) {
    const __m128i dc = _mm_cvtsi32_si128(coef[0]);
    coef[0] = 0;
    return dc;
}

inline __m128i StepDc(__m128i pred, const DcSteps& d) {
    return _mm_subs_epu8(_mm_adds_epu8(pred, d.up), d.down);
}

// Whether the column registers of an 8x8 block hold nothing but the DC coefficient.
inline bool OnlyDc(const __m128i c[8]) {
    __m128i any = _mm_or_si128(_mm_srli_si128(c[0], 2), c[1]);
    any = _mm_or_si128(any, _mm_or_si128(c[2], c[3]));
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(c[4], c[5]), _mm_or_si128(c[6], c[7])));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

void InvTransform8x8Add(uint8_t* dst, int stride, int16_t* coef) {
    const intptr_t s = stride & ~15;
    __m128i c[8];
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) c[x] = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + 8 * x));
    if (OnlyDc(c)) {
        // The DC coefficient alone (frequent in inter macroblocks) passes both transform
        // passes unchanged: every sample gets (DC + 32) >> 6.
        const DcSteps d = DcStepsOf<false>(TakeDc(coef));
#pragma GCC unroll 4
        for (int y = 0; y < 8; y += 2) Store8x2(dst + y * s, s, StepDc(Load8x2(dst + y * s, s), d));
        return;
    }
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int x = 0; x < 8; ++x) _mm_store_si128(reinterpret_cast<__m128i*>(coef + 8 * x), zero);
    __m128i r[8];
    Residual8x8Columns(c, r);
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const __m128i pred = Load8x2(dst + y * s, s);
        const __m128i out = _mm_packus_epi16(_mm_add_epi16(WidenLo(pred), r[y]),
                                             _mm_add_epi16(WidenHi(pred), r[y + 1]));
        Store8x2(dst + y * s, s, out);
    }
}

void InvTransform4x4PairAdd(uint8_t* dst, int stride, int16_t* coef) {
    __m128i r[4];
    Residual4x4Pair(coef, r);
    const intptr_t s = stride & ~3;
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 2
    for (int y = 0; y < 4; y += 2) {
        const __m128i pred = Load8x2(dst + y * s, s);
        const __m128i out = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(pred, zero), r[y]),
                                             _mm_add_epi16(_mm_unpackhi_epi8(pred, zero), r[y + 1]));
        Store8x2(dst + y * s, s, out);
    }
}

void InvTransformDc4x4Add(uint8_t* dst, int stride, int16_t* coef) {
    Store4x4(dst, stride, StepDc(Load4x4(dst, stride), DcStepsOf<false>(TakeDc(coef))));
}

void InvTransformDc4x4PairAdd(uint8_t* dst, int stride, int16_t* coef) {
    const __m128i dc = _mm_insert_epi16(TakeDc(coef), coef[16], 1);
    coef[16] = 0;
    const DcSteps d = DcStepsOf<true>(dc);
    const intptr_t s = stride;
    Store8x2(dst, s, StepDc(Load8x2(dst, s), d));
    Store8x2(dst + 2 * s, s, StepDc(Load8x2(dst + 2 * s, s), d));
}
