// Averaging and weighting of inter predictions (clause 8.4.2.3) with SSE2. One-list
// weighting runs in wrapping 16-bit lanes exactly as the portable kernels' steps do;
// two-list weighting forms a * w0 + b * w1 with pmaddwd in 32-bit lanes, so every
// weight pair gives the standard's value.
#include "recon/sse2/pred_weight_sse2.h"

#include "recon/sse2/sse2_ops.h"

namespace {

using namespace sse2;

// A lane shift by 16 or more leaves only sign bits, as a shift by 15 does.
inline int ShiftCount(int logWD) {
    const unsigned s = static_cast<unsigned>(logWD);
    return s > 15 ? 15 : static_cast<int>(s);
}

void AverageRows16(uint8_t* dst, const uint8_t* src, int rows) {
    for (int r = 0; r < rows; ++r, dst += 16, src += 16)
        Store16(dst, _mm_avg_epu8(Load16(dst), Load16(src)));
}

struct OneList {
    __m128i w, round, o, shift;
    OneList(int wv, int rv, int logWD, int ov)
        : w(_mm_set1_epi16(static_cast<int16_t>(wv))),
          round(_mm_set1_epi16(static_cast<int16_t>(rv))),
          o(_mm_set1_epi16(static_cast<int16_t>(ov))),
          shift(_mm_cvtsi32_si128(ShiftCount(logWD))) {}
    // Eight widened samples: Clip1 is the unsigned saturation of the pack that follows.
    __m128i Lanes(__m128i x) const {
        const __m128i p = _mm_sra_epi16(_mm_add_epi16(_mm_mullo_epi16(x, w), round), shift);
        return _mm_add_epi16(p, o);
    }
    __m128i Bytes(__m128i v) const { return _mm_packus_epi16(Lanes(WidenLo(v)), Lanes(WidenHi(v))); }
};

struct TwoLists {
    __m128i w, round, o, shift;
    TwoLists(int w0, int w1, int logWD, int ov) {
        const int sh = ShiftCount(logWD);
        const uint32_t pair =
            static_cast<uint16_t>(w0) | (static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16);
        w = _mm_set1_epi32(static_cast<int32_t>(pair));
        round = _mm_set1_epi32(1 << sh);
        o = _mm_set1_epi32(static_cast<int16_t>(ov));
        shift = _mm_cvtsi32_si128(sh + 1);
    }
    // Four samples of a (list 0) and b (list 1) interleaved as 16-bit pairs.
    __m128i Quad(__m128i ab) const {
        const __m128i p = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(ab, w), round), shift);
        return _mm_add_epi32(p, o);
    }
    // Eight samples of each list (the low halves of a and b).
    __m128i Eight(__m128i a, __m128i b) const {
        const __m128i ab = _mm_unpacklo_epi8(a, b);
        return _mm_packs_epi32(Quad(WidenLo(ab)), Quad(WidenHi(ab)));
    }
    __m128i Bytes(__m128i a, __m128i b) const {
        return _mm_packus_epi16(Eight(a, b), Eight(_mm_unpackhi_epi64(a, a), _mm_unpackhi_epi64(b, b)));
    }
};

}  // namespace

void AvgPred16(uint8_t* dst, const uint8_t* src, int rows) { AverageRows16(dst, src, rows); }

void AvgPred8Packed(uint8_t* dst, const uint8_t* src, int rows) {
    AverageRows16(dst, src, rows);
}

void AvgPred8ToPic(uint8_t* luma_dst, uint8_t* cb_dst, uint8_t* cr_dst, const uint8_t* pred0,
                   const uint8_t* pred1, int rows, int luma_pitch) {
    // Luma in groups of four rows (two 16-byte units), chroma in groups of two rows per
    // component (8 bytes).
    const intptr_t lp = luma_pitch, cp = luma_pitch >> 1;
    const int groups = rows >> 2;
    for (int g = 0; g < groups; ++g, luma_dst += 4 * lp) {
        const uint8_t* a = pred0 + 32 * g;
        const uint8_t* b = pred1 + 32 * g;
        Store8x2(luma_dst, lp, _mm_avg_epu8(Load16(a), Load16(b)));
        Store8x2(luma_dst + 2 * lp, lp, _mm_avg_epu8(Load16(a + 16), Load16(b + 16)));
    }
    const int cb = 8 * rows, cr = 10 * rows;
    for (int g = 0; g < groups; ++g, cb_dst += 2 * cp, cr_dst += 2 * cp) {
        const __m128i vb = _mm_avg_epu8(Load8(pred0 + cb + 8 * g), Load8(pred1 + cb + 8 * g));
        const __m128i vr = _mm_avg_epu8(Load8(pred0 + cr + 8 * g), Load8(pred1 + cr + 8 * g));
        Store4(cb_dst, vb);
        Store4(cb_dst + cp, _mm_srli_si128(vb, 4));
        Store4(cr_dst, vr);
        Store4(cr_dst + cp, _mm_srli_si128(vr, 4));
    }
}

void WeightPred16(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    const OneList k(w, round, logWD, o);
    for (int r = 0; r < rows; ++r, pix += stride) Store16(pix, k.Bytes(Load16(pix)));
}

void WeightPred8(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    const OneList k(w, round, logWD, o);
    const intptr_t s = stride;
    int r = 0;
    for (; r + 1 < rows; r += 2, pix += 2 * s) Store8x2(pix, s, k.Bytes(Load8x2(pix, s)));
    if (r < rows) Store8(pix, k.Bytes(Load8(pix)));
}

void WeightPred4(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    const OneList k(w, round, logWD, o);
    const intptr_t s = stride;
    int r = 0;
    for (; r + 3 < rows; r += 4, pix += 4 * s) Store4x4(pix, s, k.Bytes(Load4x4(pix, s)));
    for (; r < rows; ++r, pix += s) Store4(pix, k.Bytes(Load4(pix)));
}

void BiWeightPred16(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                    int w1, int logWD, int o, int rows) {
    const TwoLists k(w0, w1, logWD, o);
    for (int r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
        Store16(dst, k.Bytes(Load16(dst), Load16(src)));
}

void BiWeightPred8(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                   int w1, int logWD, int o, int rows) {
    const TwoLists k(w0, w1, logWD, o);
    for (int r = 0; r < rows; ++r, dst += dst_stride, src += src_stride)
        Store8(dst, _mm_packus_epi16(k.Eight(Load8(dst), Load8(src)), _mm_setzero_si128()));
}

void BiWeightPred4(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                   int w1, int logWD, int o, int rows) {
    const TwoLists k(w0, w1, logWD, o);
    const intptr_t ds = dst_stride, ss = src_stride;
    int r = 0;
    for (; r + 1 < rows; r += 2, dst += 2 * ds, src += 2 * ss) {
        const __m128i a = _mm_unpacklo_epi32(Load4(dst), Load4(dst + ds));
        const __m128i b = _mm_unpacklo_epi32(Load4(src), Load4(src + ss));
        const __m128i v = _mm_packus_epi16(k.Eight(a, b), _mm_setzero_si128());
        Store4(dst, v);
        Store4(dst + ds, _mm_srli_si128(v, 4));
    }
    if (r < rows) Store4(dst, _mm_packus_epi16(k.Eight(Load4(dst), Load4(src)), _mm_setzero_si128()));
}
