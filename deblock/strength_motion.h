// The motion a macroblock's edges compare, gathered once per macroblock from the
// picture's motion rows, and the motion part of an edge's strengths from it, portable
// form (MotionBits_C; the SSE2 twin MotionBits is in deblock/sse2/strength_motion_sse2.h).
#pragma once

#include <cstdint>

#include "deblock/motion_strength.h"
#include "dpb/picture_record.h"

// Motion of a macroblock and of the blocks across its left and top edges, on grids
// whose row and column 0 lie in the neighbours (the corner is never used): references
// per 8x8 block on a 3x3 grid, gathered once (kNoReference where a list is unused), and
// the rows of 4x4 vectors of a 5x5 grid, read per segment (a vector of an unused list is
// whatever the rows hold and counts as 0). A macroblock's four vector rows lie at one
// stride in frames and field pictures alike; the row above is found on its own.
template <int kLists>
struct StrengthMotion {
    int64_t ref[kLists][3][3];
    const int32_t* mv[kLists];      // grid row 1, column 1
    const int32_t* mv_top[kLists];  // grid row 0, column 1
    intptr_t mv_stride;             // between grid rows 1 to 4

    // Grid row r: [c - 1] is grid column c.
    const int32_t* Row(int l, int r) const { return r == 0 ? mv_top[l] : mv[l] + (r - 1) * mv_stride; }
};

// Fills the macroblock at (mb_x, mb_y) of pic, and its left column / top row when
// `left` / `top`.
template <int kLists>
[[gnu::always_inline]] inline void GatherMotion(const PictureRecord* pic, uint32_t mb_x,
                                                uint32_t mb_y, bool left, bool top,
                                                StrengthMotion<kLists>* m) {
    const uint32_t row4 = 4 * mb_y, col4 = 4 * mb_x, row8 = 2 * mb_y, col8 = 2 * mb_x;
    // Masked, not selected by a branch: whether a list is used follows no pattern.
    auto key = [](int8_t idx, int32_t id) {
        const int64_t used = -int64_t(idx >= 0);
        return (int64_t(id) & used) | (kNoReference & ~used);
    };
    for (int l = 0; l < kLists; ++l) {
        int8_t* const* idx_rows = pic->ref_idx_rows[l];
        int32_t* const* id_rows = pic->ref_pic_id_rows[l];
        int32_t* const* mv_rows = pic->mv_rows[l];
        for (uint32_t y = 0; y < 2; ++y) {
            const int8_t* idx = idx_rows[row8 + y] + col8;
            const int32_t* id = id_rows[row8 + y] + col8;
            m->ref[l][1 + y][1] = key(idx[0], id[0]);
            m->ref[l][1 + y][2] = key(idx[1], id[1]);
            if (left) m->ref[l][1 + y][0] = key(idx[-1], id[-1]);
        }
        m->mv[l] = mv_rows[row4] + col4;
        if (l == 0) m->mv_stride = mv_rows[row4 + 1] - mv_rows[row4];
        if (top) {
            const int8_t* idx = idx_rows[row8 - 1] + col8;
            const int32_t* id = id_rows[row8 - 1] + col8;
            m->ref[l][0][1] = key(idx[0], id[0]);
            m->ref[l][0][2] = key(idx[1], id[1]);
            m->mv_top[l] = mv_rows[row4 - 1] + col4;
        }
    }
}

// Vector of list l of grid block (gy, gx): 0 where the list is unused.
template <int kLists>
[[gnu::always_inline]] inline int32_t GridVector(const StrengthMotion<kLists>& m, int l, int gy, int gx) {
    return m.ref[l][(gy + 1) >> 1][(gx + 1) >> 1] != kNoReference ? m.Row(l, gy)[gx - 1] : 0;
}

// The motion part of the segment between grid blocks p and q (grid row, column).
template <int kLists>
[[gnu::always_inline]] inline uint8_t SegmentMotion(const StrengthMotion<kLists>& m, int py, int px,
                                                    int qy, int qx, int32_t mvlimit) {
    const int64_t p0 = m.ref[0][(py + 1) >> 1][(px + 1) >> 1];
    const int64_t q0 = m.ref[0][(qy + 1) >> 1][(qx + 1) >> 1];
    const int32_t pm0 = GridVector(m, 0, py, px), qm0 = GridVector(m, 0, qy, qx);
    if constexpr (kLists == 1) {
        // List 1 unused on both sides: the pictures of list 0 and its vectors decide.
        return uint8_t(p0 != q0 || VectorsDiffer(pm0, qm0, mvlimit));
    } else {
        const int64_t p1 = m.ref[1][(py + 1) >> 1][(px + 1) >> 1];
        const int64_t q1 = m.ref[1][(qy + 1) >> 1][(qx + 1) >> 1];
        const int32_t pm1 = GridVector(m, 1, py, px), qm1 = GridVector(m, 1, qy, qx);
        if (p0 == q0 && p1 == q1 && p0 != p1)
            return uint8_t(VectorsDiffer(pm0, qm0, mvlimit) || VectorsDiffer(pm1, qm1, mvlimit));
        return MotionStrength(BlockMotion{{p0, p1}, {pm0, pm1}}, BlockMotion{{q0, q1}, {qm0, qm1}},
                              mvlimit);
    }
}

// The motion part of the four segments of edge `edge` (0 the macroblock edge, 1 to 3 the
// inner edges), segment k in bit k, one block pair at a time: the portable twin of
// MotionBits (deblock/sse2/strength_motion_sse2.h).
template <bool kVertical, int kLists>
inline uint32_t MotionBits_C(const StrengthMotion<kLists>& m, uint32_t edge, int32_t mvlimit) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const int e = int(edge) + 1, s = k + 1;
        const uint32_t b = kVertical ? SegmentMotion(m, s, e - 1, s, e, mvlimit)
                                     : SegmentMotion(m, e - 1, s, e, s, mvlimit);
        bits |= b << k;
    }
    return bits;
}
