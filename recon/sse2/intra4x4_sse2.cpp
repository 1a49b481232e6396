// Intra_4x4 luma prediction (clause 8.3.1.2) with SSE2: the neighbours in one byte
// vector, their filtered and averaged forms in whole vectors, and each row a 4-byte
// window of them.
#include "recon/intra_pred.h"
#include "recon/sse2/intra_filters_sse2.h"
#include "recon/sse2/intra_pred_sse2.h"

namespace {

using namespace sse2;

// The corner is the sample before the top row for blocks inside the macroblock, and
// the one above the left column (the saved corner) for blocks on its left edge.
inline int Corner(const uint8_t* top, const uint8_t* left, intptr_t ls, int blk) {
    return (blk & 5) ? top[-1] : left[-ls];
}

// Lanes 0..8: p[-1, 3], p[-1, 2], p[-1, 1], p[-1, 0], p[-1, -1], p[0..3, -1].
inline __m128i Edge(const uint8_t* top, const uint8_t* left, intptr_t ls, int blk) {
    const int packed = left[3 * ls] | (left[2 * ls] << 8) | (left[ls] << 16) | (left[0] << 24);
    return _mm_or_si128(
        _mm_or_si128(_mm_cvtsi32_si128(packed), _mm_slli_si128(Lane0(Corner(top, left, ls, blk)), 4)),
        _mm_slli_si128(Load4(top), 5));
}

// F: lane i the three-tap filter centred on edge sample i; A: lane i the average of
// edge samples i and i + 1.
struct Filtered {
    __m128i f, a;
    explicit Filtered(__m128i e) {
        const __m128i r = _mm_srli_si128(e, 1);
        f = Filter121(_mm_slli_si128(e, 1), e, r);
        a = _mm_avg_epu8(e, r);
    }
};

// p[0..7, -1] with p[4..7, -1] copies of p[3, -1] when the top-right samples are
// missing, and p[7, -1] once more in lane 8.
inline __m128i Top8(const uint32_t* avail, const uint8_t* top, int blk) {
    const bool tr = IntraAvailable(avail[kAvailTopRight], blk);
    const __m128i hi = tr ? Load4(top + 4) : _mm_cvtsi32_si128(int(top[3] * 0x01010101u));
    const int last = tr ? top[7] : top[3];
    return _mm_or_si128(_mm_unpacklo_epi32(Load4(top), hi), _mm_slli_si128(Lane0(last), 8));
}

inline void Rows(uint8_t* dst, intptr_t ds, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    Store4(dst, r0);
    Store4(dst + ds, r1);
    Store4(dst + 2 * ds, r2);
    Store4(dst + 3 * ds, r3);
}

}  // namespace

void Intra4x4_DiagonalDownLeft(const uint32_t* avail, const uint8_t* top, const uint8_t*, int,
                               uint8_t* dst, int dst_stride, int blk) {
    const __m128i t = Top8(avail, top, blk);
    // Lane i: (t[i] + 2 t[i + 1] + t[i + 2] + 2) >> 2; lane 6 meets the repeated p[7, -1].
    const __m128i d = Filter121(t, _mm_srli_si128(t, 1), _mm_srli_si128(t, 2));
    Rows(dst, dst_stride, d, _mm_srli_si128(d, 1), _mm_srli_si128(d, 2), _mm_srli_si128(d, 3));
}

void Intra4x4_DiagonalDownRight(const uint32_t*, const uint8_t* top, const uint8_t* left,
                                int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Filtered e(Edge(top, left, left_stride, blk));
    Rows(dst, dst_stride, _mm_srli_si128(e.f, 4), _mm_srli_si128(e.f, 3), _mm_srli_si128(e.f, 2),
         _mm_srli_si128(e.f, 1));
}

void Intra4x4_VerticalRight(const uint32_t*, const uint8_t* top, const uint8_t* left,
                            int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Filtered e(Edge(top, left, left_stride, blk));
    Rows(dst, dst_stride, _mm_srli_si128(e.a, 4), _mm_srli_si128(e.f, 4),
         TakeLow(1, _mm_srli_si128(e.f, 3), _mm_srli_si128(e.a, 3)),
         TakeLow(1, _mm_srli_si128(e.f, 2), _mm_srli_si128(e.f, 3)));
}

void Intra4x4_HorizontalDown(const uint32_t*, const uint8_t* top, const uint8_t* left,
                             int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Filtered e(Edge(top, left, left_stride, blk));
    // Lane 2k: the average of edge samples k, k + 1; lane 2k + 1: the filter at k + 1.
    const __m128i i = _mm_unpacklo_epi8(e.a, _mm_srli_si128(e.f, 1));
    Rows(dst, dst_stride, TakeLow(2, _mm_srli_si128(i, 6), _mm_srli_si128(e.f, 3)),
         _mm_srli_si128(i, 4), _mm_srli_si128(i, 2), i);
}

void Intra4x4_VerticalLeft(const uint32_t* avail, const uint8_t* top, const uint8_t*, int,
                           uint8_t* dst, int dst_stride, int blk) {
    const __m128i t = Top8(avail, top, blk);
    const __m128i t1 = _mm_srli_si128(t, 1);
    const __m128i a = _mm_avg_epu8(t, t1);
    const __m128i d = Filter121(t, t1, _mm_srli_si128(t, 2));
    Rows(dst, dst_stride, a, d, _mm_srli_si128(a, 1), _mm_srli_si128(d, 1));
}

void Intra4x4_HorizontalUp(const uint32_t*, const uint8_t*, const uint8_t* left,
                           int left_stride, uint8_t* dst, int dst_stride, int) {
    const intptr_t ls = left_stride;
    const int l3 = left[3 * ls];
    // p[-1, 0..3], then p[-1, 3] repeated: the averages and filters past the column's end
    // are then the clause's values (l3, and (l2 + 3 l3 + 2) >> 2).
    const __m128i l = _mm_unpacklo_epi32(
        _mm_cvtsi32_si128(left[0] | (left[ls] << 8) | (left[2 * ls] << 16) | (l3 << 24)),
        _mm_cvtsi32_si128(int(uint32_t(l3) * 0x01010101u)));
    const __m128i l1 = _mm_srli_si128(l, 1);
    const __m128i i = _mm_unpacklo_epi8(_mm_avg_epu8(l, l1), Filter121(l, l1, _mm_srli_si128(l, 2)));
    Rows(dst, dst_stride, i, _mm_srli_si128(i, 2), _mm_srli_si128(i, 4), _mm_srli_si128(i, 6));
}
