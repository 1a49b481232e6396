// Intra_8x8 luma prediction with reference sample filtering, clause 8.3.2.2.
#include <cstring>

#include "recon/intra8x8_avail.h"
#include "recon/intra_pred.h"

namespace {

// Clause 8.3.2.2.1 for p'[0..15, -1]; p[8..15, -1] copy p[7, -1] without top-right.
void FilterTop(const uint8_t* top, int corner, bool top_left, bool top_right, int out[16]) {
    // The filter works from this unfiltered copy, as each output needs the original values of both
    // neighbours.
    int p[16];
    for (int x = 0; x < 8; ++x) p[x] = top[x];
    for (int x = 8; x < 16; ++x) p[x] = top_right ? top[x] : top[7];
    // Without a corner the first sample takes over its weight. With p[0] = 100 and p[1] = 108, a
    // corner of 80 gives 390 >> 2 = 97, and no corner gives 410 >> 2 = 102.
    out[0] = top_left ? (corner + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2;
    for (int x = 1; x < 15; ++x) out[x] = (p[x - 1] + 2 * p[x] + p[x + 1] + 2) >> 2;
    // No sample follows p[15], so it is weighted three times to keep the weights summing to 4.
    out[15] = (p[14] + 3 * p[15] + 2) >> 2;
}

// Clause 8.3.2.2.1 for p'[-1, 0..7].
void FilterLeft(const uint8_t* left, int stride, int corner, bool top_left, int out[8]) {
    int p[8];
    for (int y = 0; y < 8; ++y) p[y] = left[y * stride];
    out[0] = top_left ? (corner + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) out[y] = (p[y - 1] + 2 * p[y] + p[y + 1] + 2) >> 2;
    // The left column has no extension below the block, unlike the top row, so its end is closed
    // here at row 7.
    out[7] = (p[6] + 3 * p[7] + 2) >> 2;
}

// Filtered neighbours in one line for the modes that need all of them:
// e[0..7] = p'[-1, 7..0], e[8] = p'[-1, -1], e[9..16] = p'[0..7, -1].
struct Edge8 {
    // Same layout as Edge4 with the corner at index 8. F3 accepts 1..15 and A2 0..15.
    int e[17];
    int F3(int i) const { return (e[i - 1] + 2 * e[i] + e[i + 1] + 2) >> 2; }
    int A2(int i) const { return (e[i] + e[i + 1] + 1) >> 1; }
};

// Diagonal modes 4 to 6 are used only with every neighbour available.
Edge8 LoadEdge(const uint32_t* avail, const uint8_t* top, const uint8_t* left, int left_stride,
               int blk) {
    // Needed although only t[0..7] is kept: the filtered t[7] takes in p[8], which is either the
    // real top-right sample or a copy of top[7].
    const bool top_right = IntraAvailable(avail[kAvailTopRight], blk + 1);
    const int c = Corner8(top, left, left_stride, blk);
    int t[16], l[8];
    FilterTop(top, c, true, top_right, t);
    FilterLeft(left, left_stride, c, true, l);
    Edge8 E;
    for (int y = 0; y < 8; ++y) E.e[7 - y] = l[y];
    // The corner is filtered from the raw samples beside it, not from t[0] and l[0]; using those
    // would filter twice.
    E.e[8] = (top[0] + 2 * c + left[0] + 2) >> 2;
    for (int x = 0; x < 8; ++x) E.e[9 + x] = t[x];
    return E;
}

// Narrows without clipping, so v must already be within 0..255. The callers pass rounded averages
// of 8-bit samples, which cannot leave that range.
inline void Store(uint8_t* dst, int stride, int x, int y, int v) {
    dst[y * stride + x] = static_cast<uint8_t>(v);
}

}  // namespace

void Intra8x8_Vertical_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                         int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    int t[16];
    // When the corner is unavailable it is not loaded at all; the 0 passed instead is ignored
    // because top_left is false.
    FilterTop(top, a.top_left ? Corner8(top, left, left_stride, blk) : 0, a.top_left,
              a.top_right, t);
    uint8_t row[8];
    for (int x = 0; x < 8; ++x) row[x] = static_cast<uint8_t>(t[x]);
    for (int y = 0; y < 8; ++y) std::memcpy(dst + y * dst_stride, row, 8);
}

void Intra8x8_Horizontal_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                           int left_stride, uint8_t* dst, int dst_stride, int blk) {
    // Only the corner's availability is asked for: it changes the filtering of row 0, while the
    // left column itself is taken as present.
    const bool top_left = IntraAvailable(avail[kAvailTopLeft], blk);
    int l[8];
    FilterLeft(left, left_stride, top_left ? Corner8(top, left, left_stride, blk) : 0, top_left,
               l);
    for (int y = 0; y < 8; ++y) std::memset(dst + y * dst_stride, l[y], 8);
}

void Intra8x8_DC_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                   int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    const int c = a.top_left ? Corner8(top, left, left_stride, blk) : 0;
    int st = 0, sl = 0;
    // Each side is filtered before it is summed, and only if it is available. The corner has its
    // own flag, so one side may be present without it. t[7] also depends on the top-right samples.
    if (a.top) {
        int t[16];
        FilterTop(top, c, a.top_left, a.top_right, t);
        for (int x = 0; x < 8; ++x) st += t[x];
    }
    if (a.left) {
        int l[8];
        FilterLeft(left, left_stride, c, a.top_left, l);
        for (int y = 0; y < 8; ++y) sl += l[y];
    }
    int v = 128;
    // Sixteen samples divide by 16, eight by 8, each with half added for rounding. With st = 800
    // and sl = 880 the result is 1688 >> 4 = 105; with the top alone it is 804 >> 3 = 100.
    if (a.top && a.left) v = (st + sl + 8) >> 4;
    else if (a.top) v = (st + 4) >> 3;
    else if (a.left) v = (sl + 4) >> 3;
    for (int y = 0; y < 8; ++y) std::memset(dst + y * dst_stride, v, 8);
}

void Intra8x8_DiagonalDownLeft_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                                 int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    int t[16];
    FilterTop(top, a.top_left ? Corner8(top, left, left_stride, blk) : 0, a.top_left,
              a.top_right, t);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Runs 0..14 along the anti-diagonals. The bottom-right sample, k = 14, would need
            // t[16], so t[15] is weighted three times there.
            const int k = x + y;
            Store(dst, dst_stride, x, y,
                  k == 14 ? (t[14] + 3 * t[15] + 2) >> 2 : (t[k] + 2 * t[k + 1] + t[k + 2] + 2) >> 2);
        }
}

void Intra8x8_DiagonalDownRight_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                                  int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Edge8 E = LoadEdge(avail, top, left, left_stride, blk);
    // The index runs from 1 at the bottom left through the corner's 8 to 15 at the top right, so
    // F3 covers the whole of e[0..16].
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) Store(dst, dst_stride, x, y, E.F3(8 + x - y));
}

void Intra8x8_VerticalRight_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                              int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Edge8 E = LoadEdge(avail, top, left, left_stride, blk);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Ranges from -7 to 14. Its parity is that of y, which is why even rows use the
            // two-sample mean and odd rows the three-tap filter while z is not negative.
            const int z = 2 * x - y;
            const int i = 8 + x - (y >> 1);
            int v;
            // The last case keeps the 2 * x term because z < -1 also occurs away from column 0 in
            // a block this tall: x = 2, y = 7 has z = -3 and uses F3(6). The index is 9 + z, at
            // least 2.
            if (z >= 0) v = (z & 1) ? E.F3(i) : E.A2(i);
            else if (z == -1) v = E.F3(8);
            else v = E.F3(9 - y + 2 * x);
            Store(dst, dst_stride, x, y, v);
        }
}

void Intra8x8_HorizontalDown_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                               int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Edge8 E = LoadEdge(avail, top, left, left_stride, blk);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // VerticalRight with the axes exchanged: the left column serves z >= 0 and the top row
            // z < -1. In the last case the index is 7 - z, so the top-right corner of the block, z
            // = -7, uses F3(14).
            const int z = 2 * y - x;
            int v;
            if (z >= 0) v = (z & 1) ? E.F3(8 - y + (x >> 1)) : E.A2(7 - y + (x >> 1));
            else if (z == -1) v = E.F3(8);
            else v = E.F3(7 + x - 2 * y);
            Store(dst, dst_stride, x, y, v);
        }
}

void Intra8x8_VerticalLeft_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                             int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Avail8 a = ReadAvail8(avail, blk);
    int t[16];
    FilterTop(top, a.top_left ? Corner8(top, left, left_stride, blk) : 0, a.top_left,
              a.top_right, t);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // At most 7 + 3 = 10, so the three-tap filter reaches t[12]. Columns on the right thus
            // depend on the top-right samples, or on the copies of top[7] that FilterTop puts in
            // their place.
            const int k = x + (y >> 1);
            Store(dst, dst_stride, x, y,
                  (y & 1) ? (t[k] + 2 * t[k + 1] + t[k + 2] + 2) >> 2 : (t[k] + t[k + 1] + 1) >> 1);
        }
}

void Intra8x8_HorizontalUp_C(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                             int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const bool top_left = IntraAvailable(avail[kAvailTopLeft], blk);
    int l[8];
    FilterLeft(left, left_stride, top_left ? Corner8(top, left, left_stride, blk) : 0, top_left,
               l);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // k is z >> 1, the row of the left column to start from. At z = 13, for example x = 7,
            // y = 3, the filter would need l[8], so l[7] is weighted three times; larger z repeats
            // l[7].
            const int z = x + 2 * y;
            const int k = y + (x >> 1);
            int v;
            if (z > 13) v = l[7];
            else if (z == 13) v = (l[6] + 3 * l[7] + 2) >> 2;
            else if (z & 1) v = (l[k] + 2 * l[k + 1] + l[k + 2] + 2) >> 2;
            else v = (l[k] + l[k + 1] + 1) >> 1;
            Store(dst, dst_stride, x, y, v);
        }
}
