// Intra_8x8 luma prediction with reference sample filtering (clause 8.3.2.2) in byte
// lanes: the filtered top row p'[0..15, -1] in one vector, the filtered left column
// p'[-1, 0..7] in another, and each predicted row an 8-byte window of filtered or
// averaged neighbours.
#include "recon/intra8x8_avail.h"
#include "recon/intra_pred.h"
#include "recon/sse2/intra_filters_sse2.h"
#include "recon/sse2/intra_pred_sse2.h"

namespace {

using namespace sse2;

// p'[0..15, -1] (clause 8.3.2.2.1); p[8..15, -1] copy p[7, -1] without top-right. The
// corner is read only with top_left.
inline __m128i FilterTop(const uint8_t* top, const uint8_t* left, intptr_t ls, int blk,
                         bool top_left, bool top_right) {
    const __m128i x = top_right ? Load16(top) : _mm_unpacklo_epi64(Load8(top), Splat8(top[7]));
    const int first = top_left ? Corner8(top, left, ls, blk) : top[0];
    const int last = top_right ? top[15] : top[7];
    return Filter121(_mm_or_si128(_mm_slli_si128(x, 1), Lane0(first)), x,
                     _mm_or_si128(_mm_srli_si128(x, 1), _mm_slli_si128(Lane0(last), 15)));
}

// p[-1, 0..7] packed into the low 8 lanes, in order or reversed.
inline __m128i LeftColumn(const uint8_t* left, intptr_t ls, bool reversed) {
    int v[8];
    // Unrolled: g++ otherwise keeps the eight loads in a loop through the stack.
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) v[y] = left[(reversed ? 7 - y : y) * ls];
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24)),
                              _mm_cvtsi32_si128(v[4] | (v[5] << 8) | (v[6] << 16) | (v[7] << 24)));
}

// p'[-1, 0..7] in lanes 0..7 (clause 8.3.2.2.1); the corner is read only with top_left.
inline __m128i FilterLeft(const uint8_t* top, const uint8_t* left, intptr_t ls, int blk,
                          bool top_left) {
    const __m128i y = LeftColumn(left, ls, false);
    const int first = top_left ? Corner8(top, left, ls, blk) : left[0];
    return Filter121(_mm_or_si128(_mm_slli_si128(y, 1), Lane0(first)), y,
                     _mm_or_si128(_mm_srli_si128(y, 1), _mm_slli_si128(Lane0(left[7 * ls]), 7)));
}

// The diagonal modes 4 to 6 (used only with every neighbour available): the filtered
// neighbours in one line, e[0..7] = p'[-1, 7..0], e[8] = p'[-1, -1], e[9..16] =
// p'[0..7, -1]. e1 holds e[1..16], e0 is e[0]; g lane j is the three-tap filter centred
// on e[j + 1], and avg lane j the average of e[j] and e[j + 1].
struct DiagonalEdge {
    __m128i e1, g, avg;
    DiagonalEdge(const uint32_t* avail, const uint8_t* top, const uint8_t* left, intptr_t ls,
                 int blk) {
        const bool top_right = IntraAvailable(avail[kAvailTopRight], blk + 1);
        const int c = Corner8(top, left, ls, blk);
        const __m128i t = FilterTop(top, left, ls, blk, true, top_right);
        // The left column reversed, filtered: the filter is symmetric, so p'[-1, 7 - j].
        const __m128i r = LeftColumn(left, ls, true);
        const int l7 = left[7 * ls];
        const __m128i lr = _mm_unpacklo_epi64(
            Filter121(_mm_or_si128(_mm_slli_si128(r, 1), Lane0(l7)), r,
                      _mm_or_si128(_mm_srli_si128(r, 1), _mm_slli_si128(Lane0(c), 7))),
            _mm_setzero_si128());
        const int corner = (top[0] + 2 * c + left[0] + 2) >> 2;
        e1 = _mm_or_si128(_mm_or_si128(_mm_srli_si128(lr, 1), _mm_slli_si128(Lane0(corner), 7)),
                          _mm_slli_si128(t, 8));
        const __m128i e0 = _mm_or_si128(_mm_slli_si128(e1, 1), _mm_and_si128(lr, Lane0(0xFF)));
        g = Filter121(e0, e1, _mm_srli_si128(e1, 1));
        avg = _mm_avg_epu8(e0, e1);
    }
};

inline void Rows8(uint8_t* dst, intptr_t ds, const __m128i r[8]) {
    for (int y = 0; y < 8; ++y) Store8(dst + y * ds, r[y]);
}

// Keeps only the even (k = 0) or odd (k = 1) lanes of v, packed into lanes 0..7.
inline __m128i EvenLanes(__m128i v) {
    return _mm_packus_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
}
inline __m128i OddLanes(__m128i v) {
    return _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
}

}  // namespace

void Intra8x8_Vertical(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                       int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    const __m128i t = FilterTop(top, left, left_stride, blk, a.top_left, a.top_right);
    const intptr_t ds = dst_stride;
    for (int y = 0; y < 8; ++y) Store8(dst + y * ds, t);
}

void Intra8x8_Horizontal(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                         int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const bool top_left = IntraAvailable(avail[kAvailTopLeft], blk);
    const __m128i l = FilterLeft(top, left, left_stride, blk, top_left);
    const __m128i l2 = _mm_unpacklo_epi8(l, l);
    const __m128i l4lo = _mm_unpacklo_epi16(l2, l2), l4hi = _mm_unpackhi_epi16(l2, l2);
    const intptr_t ds = dst_stride;
    Store8x2(dst, ds, _mm_unpacklo_epi32(l4lo, l4lo));
    Store8x2(dst + 2 * ds, ds, _mm_unpackhi_epi32(l4lo, l4lo));
    Store8x2(dst + 4 * ds, ds, _mm_unpacklo_epi32(l4hi, l4hi));
    Store8x2(dst + 6 * ds, ds, _mm_unpackhi_epi32(l4hi, l4hi));
}

void Intra8x8_DC(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                 int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    const __m128i low8 = _mm_cvtsi32_si128(-1);
    const __m128i mask8 = _mm_unpacklo_epi32(low8, low8);
    int st = 0, sl = 0;
    if (a.top)
        st = _mm_cvtsi128_si32(_mm_sad_epu8(
            _mm_and_si128(FilterTop(top, left, left_stride, blk, a.top_left, a.top_right), mask8),
            _mm_setzero_si128()));
    if (a.left)
        sl = _mm_cvtsi128_si32(
            _mm_sad_epu8(_mm_and_si128(FilterLeft(top, left, left_stride, blk, a.top_left), mask8),
                         _mm_setzero_si128()));
    int v = 128;
    if (a.top && a.left)
        v = (st + sl + 8) >> 4;
    else if (a.top)
        v = (st + 4) >> 3;
    else if (a.left)
        v = (sl + 4) >> 3;
    const __m128i s = Splat8(v);
    const intptr_t ds = dst_stride;
    for (int y = 0; y < 8; ++y) Store8(dst + y * ds, s);
}

void Intra8x8_DiagonalDownLeft(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                               int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    const __m128i t = FilterTop(top, left, left_stride, blk, a.top_left, a.top_right);
    // Lane i: the filter of t[i], t[i + 1], t[i + 2], with t[16] standing for t[15].
    const int t15 = _mm_extract_epi16(t, 7) >> 8;
    const __m128i r2 = _mm_or_si128(_mm_srli_si128(t, 2), _mm_slli_si128(Lane0(t15), 14));
    const __m128i d = Filter121(t, _mm_srli_si128(t, 1), r2);
    const __m128i rows[8] = {d,
                             _mm_srli_si128(d, 1),
                             _mm_srli_si128(d, 2),
                             _mm_srli_si128(d, 3),
                             _mm_srli_si128(d, 4),
                             _mm_srli_si128(d, 5),
                             _mm_srli_si128(d, 6),
                             _mm_srli_si128(d, 7)};
    Rows8(dst, dst_stride, rows);
}

void Intra8x8_DiagonalDownRight(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                                int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const DiagonalEdge e(avail, top, left, left_stride, blk);
    // Row y, column x: the filter centred on e[8 + x - y], lane 7 + x - y of g.
    const __m128i rows[8] = {_mm_srli_si128(e.g, 7), _mm_srli_si128(e.g, 6),
                             _mm_srli_si128(e.g, 5), _mm_srli_si128(e.g, 4),
                             _mm_srli_si128(e.g, 3), _mm_srli_si128(e.g, 2),
                             _mm_srli_si128(e.g, 1), e.g};
    Rows8(dst, dst_stride, rows);
}

void Intra8x8_VerticalRight(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                            int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const DiagonalEdge e(avail, top, left, left_stride, blk);
    // In rows 2m and 2m + 1, columns m and on continue the averages and filters from
    // e[8]; the first m columns step back two samples at a time along the left column.
    const __m128i a1 = _mm_srli_si128(e.avg, 1);  // lane j: average of e[j + 1], e[j + 2]
    const __m128i even = EvenLanes(e.g), odd = OddLanes(e.g);
    const __m128i rows[8] = {_mm_srli_si128(a1, 7),
                             _mm_srli_si128(e.g, 7),
                             TakeLow(1, _mm_srli_si128(even, 3), _mm_srli_si128(a1, 6)),
                             TakeLow(1, _mm_srli_si128(odd, 2), _mm_srli_si128(e.g, 6)),
                             TakeLow(2, _mm_srli_si128(even, 2), _mm_srli_si128(a1, 5)),
                             TakeLow(2, _mm_srli_si128(odd, 1), _mm_srli_si128(e.g, 5)),
                             TakeLow(3, _mm_srli_si128(even, 1), _mm_srli_si128(a1, 4)),
                             TakeLow(3, odd, _mm_srli_si128(e.g, 4))};
    Rows8(dst, dst_stride, rows);
}

void Intra8x8_HorizontalDown(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                             int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const DiagonalEdge e(avail, top, left, left_stride, blk);
    // Lane 2k: the average of e[k], e[k + 1]; lane 2k + 1: the filter centred on e[k + 1].
    const __m128i i = _mm_unpacklo_epi8(e.avg, e.g);
    // Row y: columns up to 2y from lane 14 - 2y of i, the columns after it continue the
    // filters along the top (lane 6 + x - 2y of g).
    const __m128i rows[8] = {TakeLow(1, _mm_srli_si128(i, 14), _mm_srli_si128(e.g, 6)),
                             TakeLow(3, _mm_srli_si128(i, 12), _mm_srli_si128(e.g, 4)),
                             TakeLow(5, _mm_srli_si128(i, 10), _mm_srli_si128(e.g, 2)),
                             TakeLow(7, _mm_srli_si128(i, 8), e.g),
                             _mm_srli_si128(i, 6),
                             _mm_srli_si128(i, 4),
                             _mm_srli_si128(i, 2),
                             i};
    Rows8(dst, dst_stride, rows);
}

void Intra8x8_VerticalLeft(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                           int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    const __m128i t = FilterTop(top, left, left_stride, blk, a.top_left, a.top_right);
    const __m128i t1 = _mm_srli_si128(t, 1);
    const __m128i avg = _mm_avg_epu8(t, t1);
    const __m128i d = Filter121(t, t1, _mm_srli_si128(t, 2));
    const __m128i rows[8] = {avg,
                             d,
                             _mm_srli_si128(avg, 1),
                             _mm_srli_si128(d, 1),
                             _mm_srli_si128(avg, 2),
                             _mm_srli_si128(d, 2),
                             _mm_srli_si128(avg, 3),
                             _mm_srli_si128(d, 3)};
    Rows8(dst, dst_stride, rows);
}

void Intra8x8_HorizontalUp(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                           int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const bool top_left = IntraAvailable(avail[kAvailTopLeft], blk);
    const __m128i l = FilterLeft(top, left, left_stride, blk, top_left);
    // p'[-1, 7] repeated after the column: the averages and filters past its end are then
    // the clause's values (p'[-1, 7], and (p'[-1, 6] + 3 p'[-1, 7] + 2) >> 2).
    const int l7 = _mm_extract_epi16(l, 3) >> 8;
    const __m128i ext = _mm_unpacklo_epi64(l, Splat8(l7));
    const __m128i e1 = _mm_srli_si128(ext, 1);
    const __m128i i = _mm_unpacklo_epi8(
        _mm_avg_epu8(ext, e1),
        Filter121(ext, e1, _mm_or_si128(_mm_srli_si128(ext, 2), _mm_slli_si128(Lane0(l7), 14))));
    // Row y is lanes 2y .. 2y + 7 of i, and p'[-1, 7] past lane 15.
    const __m128i fill = Splat8(l7);
    const __m128i rows[8] = {i,
                             _mm_or_si128(_mm_srli_si128(i, 2), _mm_slli_si128(fill, 14)),
                             _mm_or_si128(_mm_srli_si128(i, 4), _mm_slli_si128(fill, 12)),
                             _mm_or_si128(_mm_srli_si128(i, 6), _mm_slli_si128(fill, 10)),
                             _mm_or_si128(_mm_srli_si128(i, 8), _mm_slli_si128(fill, 8)),
                             _mm_or_si128(_mm_srli_si128(i, 10), _mm_slli_si128(fill, 6)),
                             _mm_or_si128(_mm_srli_si128(i, 12), _mm_slli_si128(fill, 4)),
                             _mm_or_si128(_mm_srli_si128(i, 14), _mm_slli_si128(fill, 2))};
    Rows8(dst, dst_stride, rows);
}
