// Intra_4x4 luma prediction, clause 8.3.1.2.
#include <cstring>

#include "recon/intra_pred.h"

namespace {

// Neighbours in one line: e[0..3] = p[-1, 3..0], e[4] = p[-1, -1], e[5..8] = p[0..3, -1]
// (the modes that use it never reach the top-right samples).
struct Edge4 {
    // Runs from the bottom of the left column up to the corner and then along the top row, so
    // samples adjacent on the block's border are adjacent here and the diagonal modes can cross
    // the corner without a special case.
    int e[9];
    // 1-2-1 filter centred on e[i], rounded. It reads one sample on each side, so i must stay
    // within 1..7.
    int F3(int i) const { return (e[i - 1] + 2 * e[i] + e[i + 1] + 2) >> 2; }
    // Rounded mean of e[i] and its successor, so i may be 0..7.
    int A2(int i) const { return (e[i] + e[i + 1] + 1) >> 1; }
};

// The corner is the sample before the top row for blocks inside the macroblock, and
// the one above the left column (the saved corner) for blocks on its left edge.
inline int Corner(const uint8_t* top, const uint8_t* left, int left_stride, int blk) {
    // Bits 0 and 2 of blk carry the horizontal position, so both are clear only in the leftmost
    // column: blocks 0, 2, 8 and 10. Block 6 (binary 0110) gives 4 and takes top[-1]; block 10
    // (binary 1010) gives 0 and takes the saved corner.
    return (blk & 5) ? top[-1] : left[-left_stride];
}

inline Edge4 LoadEdge(const uint8_t* top, const uint8_t* left, int left_stride, int blk) {
    Edge4 E;
    // The column is stored upside down: row 0 lands in e[3], next to the corner, and row 3 in
    // e[0].
    for (int y = 0; y < 4; ++y) E.e[3 - y] = left[y * left_stride];
    E.e[4] = Corner(top, left, left_stride, blk);
    for (int x = 0; x < 4; ++x) E.e[5 + x] = top[x];
    return E;
}

// Top row with p[4..7, -1] replaced by p[3, -1] when the top-right samples are missing.
inline void LoadTop8(const uint32_t* avail, const uint8_t* top, int blk, int t[8]) {
    for (int x = 0; x < 4; ++x) t[x] = top[x];
    const bool tr = IntraAvailable(avail[kAvailTopRight], blk);
    // Without top-right availability, top[4..7] may hold samples that must not be used for this
    // block, so they are ignored even though the pointer reaches them.
    for (int x = 4; x < 8; ++x) t[x] = tr ? top[x] : top[3];
}

inline void Fill(uint8_t* dst, int stride, int v) {
    for (int y = 0; y < 4; ++y) std::memset(dst + y * stride, v, 4);
}

}  // namespace

void Intra4x4_Vertical(const uint32_t*, const uint8_t* top, const uint8_t*, int, uint8_t* dst,
                       int dst_stride, int) {
    for (int y = 0; y < 4; ++y) std::memcpy(dst + y * dst_stride, top, 4);
}

void Intra4x4_Horizontal(const uint32_t*, const uint8_t*, const uint8_t* left, int left_stride,
                         uint8_t* dst, int dst_stride, int) {
    for (int y = 0; y < 4; ++y) std::memset(dst + y * dst_stride, left[y * left_stride], 4);
}

void Intra4x4_DC(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                 int left_stride, uint8_t* dst, int dst_stride, int blk) {
    // The only mode here that has to work with either side absent, so each sum is formed only from
    // a side whose mask bit is set.
    const bool t = IntraAvailable(avail[kAvailTop], blk);
    const bool l = IntraAvailable(avail[kAvailLeft], blk);
    int st = 0, sl = 0;
    if (t) st = top[0] + top[1] + top[2] + top[3];
    if (l)
        sl = left[0] + left[left_stride] + left[2 * left_stride] + left[3 * left_stride];
    int v = 128;
    // The divisor follows the number of samples summed, with half of it added for rounding. With
    // st = 400 and sl = 420 the result is 824 >> 3 = 103; with the top alone it is 402 >> 2 = 100.
    // With neither side, the mid-grey 128 stays.
    if (t && l) v = (st + sl + 4) >> 3;
    else if (t) v = (st + 2) >> 2;
    else if (l) v = (sl + 2) >> 2;
    Fill(dst, dst_stride, v);
}

void Intra4x4_DiagonalDownLeft_C(const uint32_t* avail, const uint8_t* top, const uint8_t*, int,
                                 uint8_t* dst, int dst_stride, int blk) {
    int t[8];
    LoadTop8(avail, top, blk, t);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Constant along each anti-diagonal, 0..6. At 6, in the bottom-right sample only, the
            // filter would want t[8], which does not exist, so t[7] is counted three times
            // instead.
            const int k = x + y;
            dst[y * dst_stride + x] = static_cast<uint8_t>(
                k == 6 ? (t[6] + 3 * t[7] + 2) >> 2 : (t[k] + 2 * t[k + 1] + t[k + 2] + 2) >> 2);
        }
}

void Intra4x4_DiagonalDownRight_C(const uint32_t*, const uint8_t* top, const uint8_t* left,
                                  int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Edge4 E = LoadEdge(top, left, left_stride, blk);
    // The index is constant along each down-right diagonal: 4, the corner, on the main one, 7 at
    // the top right and 1 at the bottom left. F3 therefore reads exactly e[0..8].
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) dst[y * dst_stride + x] = static_cast<uint8_t>(E.F3(4 + x - y));
}

void Intra4x4_VerticalRight_C(const uint32_t*, const uint8_t* top, const uint8_t* left,
                              int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Edge4 E = LoadEdge(top, left, left_stride, blk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Selects the formula. For z >= 0 the prediction comes from the top row and corner:
            // even rows have even z and take the two-sample mean, odd rows take the three-tap
            // filter.
            const int z = 2 * x - y;
            const int i = 4 + x - (y >> 1);
            int v;
            // z = -1, at (0, 1) and (1, 3), is centred on the corner. Lower values occur only at x
            // = 0 in rows 2 and 3, so the last case needs no x: row 3 gives F3(2).
            if (z >= 0) v = (z & 1) ? E.F3(i) : E.A2(i);
            else if (z == -1) v = E.F3(4);
            else v = E.F3(5 - y);
            dst[y * dst_stride + x] = static_cast<uint8_t>(v);
        }
}

void Intra4x4_HorizontalDown_C(const uint32_t*, const uint8_t* top, const uint8_t* left,
                               int left_stride, uint8_t* dst, int dst_stride, int blk) {
    const Edge4 E = LoadEdge(top, left, left_stride, blk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // VerticalRight with the axes exchanged. Non-negative z now walks down the left
            // column, towards lower indices of E, and z below -1 occurs only in row 0, at x = 2
            // and 3, where the top row is used.
            const int z = 2 * y - x;
            int v;
            if (z >= 0) v = (z & 1) ? E.F3(4 - y + (x >> 1)) : E.A2(3 - y + (x >> 1));
            else if (z == -1) v = E.F3(4);
            else v = E.F3(3 + x);
            dst[y * dst_stride + x] = static_cast<uint8_t>(v);
        }
}

void Intra4x4_VerticalLeft_C(const uint32_t* avail, const uint8_t* top, const uint8_t*, int,
                             uint8_t* dst, int dst_stride, int blk) {
    int t[8];
    LoadTop8(avail, top, blk, t);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Rows 0 and 1 share their starting points, and rows 2 and 3 start one sample further
            // right. The largest k is 4, so the filter reaches t[6] and t[7] is not used.
            const int k = x + (y >> 1);
            dst[y * dst_stride + x] = static_cast<uint8_t>(
                (y & 1) ? (t[k] + 2 * t[k + 1] + t[k + 2] + 2) >> 2 : (t[k] + t[k + 1] + 1) >> 1);
        }
}

void Intra4x4_HorizontalUp_C(const uint32_t*, const uint8_t*, const uint8_t* left,
                             int left_stride, uint8_t* dst, int dst_stride, int) {
    int l[4];
    for (int y = 0; y < 4; ++y) l[y] = left[y * left_stride];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // k equals z >> 1, the position down the left column. Past the last sample there is
            // nothing to interpolate: z = 5 would need l[4], so l[3] is weighted three times, and
            // beyond that l[3] is simply repeated.
            const int z = x + 2 * y;
            const int k = y + (x >> 1);
            int v;
            if (z > 5) v = l[3];
            else if (z == 5) v = (l[2] + 3 * l[3] + 2) >> 2;
            else if (z & 1) v = (l[k] + 2 * l[k + 1] + l[k + 2] + 2) >> 2;
            else v = (l[k] + l[k + 1] + 1) >> 1;
            dst[y * dst_stride + x] = static_cast<uint8_t>(v);
        }
}
