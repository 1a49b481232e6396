// Boundary strengths of inter macroblocks of frames and field pictures (clause 8.7.2.1).
//
// The motion a macroblock's edges compare (its own 4x4 blocks and those across its left
// and top edges) is gathered once per macroblock; the coefficient part of every edge
// comes from the coded_4x4_mask words by bit arithmetic, and motion is compared only
// for the segments without coefficients on edges that can carry a motion difference.
#include "deblock/boundary_strengths.h"

#include <cstring>

#include "deblock/loop_filter.h"
#include "deblock/motion_strength.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

// Motion of a macroblock and of the blocks across its left and top edges, on grids
// whose row and column 0 lie in the neighbours (the corner is never used): references
// per 8x8 block on a 3x3 grid, gathered once (kNoReference where a list is unused, with
// a keep mask of 0 there and -1 elsewhere), and the rows of 4x4 vectors of a 5x5 grid,
// read per segment.
template <int kLists>
struct MbMotion {
    int64_t ref[kLists][3][3];
    int32_t keep[kLists][3][3];
    const int32_t* mv_row[kLists][5];  // grid row r: [c - 1] is grid column c
};

// Fills the macroblock at (mb_x, mb_y) of pic, and its left column / top row when
// `left` / `top`.
template <int kLists>
[[gnu::always_inline]] inline void GatherMotion(const PictureRecord* pic, uint32_t mb_x,
                                                uint32_t mb_y, bool left, bool top,
                                                MbMotion<kLists>* m) {
    const uint32_t row4 = 4 * mb_y, col4 = 4 * mb_x, row8 = 2 * mb_y, col8 = 2 * mb_x;
    for (int l = 0; l < kLists; ++l) {
        auto load8 = [&](uint32_t r8, uint32_t c8, int gy, int gx) {
            const int8_t idx = pic->ref_idx_rows[l][r8][c8];
            m->keep[l][gy][gx] = idx >= 0 ? -1 : 0;
            m->ref[l][gy][gx] = idx >= 0 ? int64_t(pic->ref_pic_id_rows[l][r8][c8]) : kNoReference;
        };
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) load8(row8 + y, col8 + x, 1 + y, 1 + x);
        for (int y = 0; y < 4; ++y) m->mv_row[l][1 + y] = pic->mv_rows[l][row4 + y] + col4;
        if (left) {
            load8(row8, col8 - 1, 1, 0);
            load8(row8 + 1, col8 - 1, 2, 0);
        }
        if (top) {
            load8(row8 - 1, col8, 0, 1);
            load8(row8 - 1, col8 + 1, 0, 2);
            m->mv_row[l][0] = pic->mv_rows[l][row4 - 1] + col4;
        }
    }
}

// Vector of list l of grid block (gy, gx): 0 where the list is unused.
template <int kLists>
[[gnu::always_inline]] inline int32_t GridVector(const MbMotion<kLists>& m, int l, int gy, int gx) {
    return m.mv_row[l][gy][gx - 1] & m.keep[l][(gy + 1) >> 1][(gx + 1) >> 1];
}

// The motion part of the segment between grid blocks p and q (grid row, column).
template <int kLists>
[[gnu::always_inline]] inline uint8_t SegmentMotion(const MbMotion<kLists>& m, int py, int px,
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

// Four bits (segment k in bit k) as four bytes of 0 or 2 (segment k in byte k).
inline uint32_t SegmentBytes(uint32_t bits) {
    return 2 * ((bits & 1) | ((bits & 2) << 7) | ((bits & 4) << 14) | ((bits & 8) << 21));
}

// Coefficient strengths (2 or 0 per segment) of vertical edge `edge` and horizontal edge
// `edge` from the q macroblock's mask and, for edge 0, the p macroblock's.
inline uint32_t VerticalCoef(uint32_t q_mask, uint32_t p_mask, uint32_t edge) {
    // Column bits 0, 4, 8, 12 of a mask gathered into bits 0..3.
    auto column = [](uint32_t v) {
        return (v & 1) | ((v >> 3) & 2) | ((v >> 6) & 4) | ((v >> 9) & 8);
    };
    if (edge == 0) return SegmentBytes(column(q_mask | (p_mask >> 3)));
    return SegmentBytes(column((q_mask | (q_mask << 1)) >> edge));
}

inline uint32_t HorizontalCoef(uint32_t q_mask, uint32_t p_mask, uint32_t edge) {
    if (edge == 0) return SegmentBytes((q_mask | (p_mask >> 12)) & 15);
    return SegmentBytes(((q_mask | (q_mask << 4)) >> (4 * edge)) & 15);
}

// Strengths of one edge: the coefficient bytes, and motion where a byte is 0.
template <bool kVertical, int kLists>
[[gnu::always_inline]] inline void MotionEdge(const MbMotion<kLists>& m, uint32_t edge, uint32_t coef, int32_t mvlimit,
                uint8_t* out) {
    std::memcpy(out, &coef, 4);
    for (int k = 0; k < 4; ++k) {
        if (out[k]) continue;
        const int e = int(edge) + 1, s = k + 1;
        out[k] = kVertical ? SegmentMotion(m, s, e - 1, s, e, mvlimit)
                           : SegmentMotion(m, e - 1, s, e, s, mvlimit);
    }
}

inline void CoefEdge(uint32_t coef, uint8_t* out) { std::memcpy(out, &coef, 4); }

struct EdgeEnables {
    uint32_t left;
    uint32_t top;
};

// Picture borders are no edges; with idc 2 neither are slice borders.
EdgeEnables MbEdgeEnables(const loop_filter_nonMbaff* f, const MbRecord& mb) {
    EdgeEnables e{f->mb_x != 0, f->mb_y != 0};
    if (mb.disable_deblocking_filter_idc == 2) {
        e.left &= mb.left_available != 0;
        e.top &= mb.top_available != 0;
    }
    return e;
}

// Which inner edges compare motion.
enum InnerMotion : uint32_t {
    kInnerNone = 0,        // one motion inside: coefficients alone
    kInnerVertical2 = 1,   // vertical edge 2 (8x16)
    kInnerHorizontal2 = 2, // horizontal edge 2 (16x8)
    kInnerHalves = 3,      // both edges 2 (8x8 direct)
    kInnerAll = 7,         // every inner edge
};

// Strengths of every edge of inter macroblock mbAddr into f->bS: the outer edges
// where enabled, the inner edges by `inner`. Luma edges 1 and 3 are not filtered with
// the 8x8 transform and are left out then.
template <int kLists>
void InterMbStrengths(loop_filter_nonMbaff* f, const DecoderThreadContext* ctx,
                      const PictureRecord* pic, uint32_t mbAddr, EdgeEnables en, uint32_t inner,
                      bool outer_only) {
    const MbRecord& q = ctx->mb_records[mbAddr];
    const int32_t mvlimit = pic->structure != 0 ? 2 : 4;
    const uint32_t q_mask = q.coded_4x4_mask;
    const MbRecord* left = en.left ? &ctx->mb_records[mbAddr - 1] : nullptr;
    const MbRecord* top = en.top ? &ctx->mb_records[mbAddr - ctx->pic_width_in_mbs] : nullptr;
    const bool left_intra = left && IsIntraKind(left->mb_kind);
    const bool top_intra = top && IsIntraKind(top->mb_kind);
    MbMotion<kLists> m;
    GatherMotion(pic, f->mb_x, f->mb_y, left && !left_intra, top && !top_intra, &m);
    if (left) {
        if (left_intra)
            std::memset(f->bS[0], 4, 4);
        else
            MotionEdge<true>(m, 0, VerticalCoef(q_mask, left->coded_4x4_mask, 0), mvlimit, f->bS[0]);
    }
    if (top) {
        if (top_intra)
            std::memset(f->bS[4], ctx->structure == 0 ? 4 : 3, 4);
        else
            MotionEdge<false>(m, 0, HorizontalCoef(q_mask, top->coded_4x4_mask, 0), mvlimit, f->bS[4]);
    }
    if (outer_only) return;
    const bool odd_edges = q.transform_size_8x8_flag == 0;
    for (uint32_t e = 1; e < 4; ++e) {
        if ((e & 1) && !odd_edges) continue;
        const uint32_t v = VerticalCoef(q_mask, 0, e), h = HorizontalCoef(q_mask, 0, e);
        const bool all = inner == kInnerAll;
        if (all || (e == 2 && (inner & kInnerVertical2)))
            MotionEdge<true>(m, e, v, mvlimit, f->bS[e]);
        else
            CoefEdge(v, f->bS[e]);
        if (all || (e == 2 && (inner & kInnerHorizontal2)))
            MotionEdge<false>(m, e, h, mvlimit, f->bS[4 + e]);
        else
            CoefEdge(h, f->bS[4 + e]);
    }
}

// One edge alone (the per-edge entry points).
template <bool kVertical, int kLists>
void EdgeStrengths(const loop_filter_nonMbaff* f, uint8_t* out, const DecoderThreadContext* ctx,
                   uint32_t mbAddr, uint32_t edge, int32_t mvlimit, const PictureRecord* pic) {
    const MbRecord& q = ctx->mb_records[mbAddr];
    uint32_t p_mask = 0;
    if (edge == 0) {
        const MbRecord& p = ctx->mb_records[kVertical ? mbAddr - 1 : mbAddr - ctx->pic_width_in_mbs];
        if (IsIntraKind(p.mb_kind)) {
            std::memset(out, kVertical || ctx->structure == 0 ? 4 : 3, 4);
            return;
        }
        p_mask = p.coded_4x4_mask;
    }
    MbMotion<kLists> m;
    GatherMotion(pic, f->mb_x, f->mb_y, kVertical && edge == 0, !kVertical && edge == 0, &m);
    const uint32_t coef = kVertical ? VerticalCoef(q.coded_4x4_mask, p_mask, edge)
                                    : HorizontalCoef(q.coded_4x4_mask, p_mask, edge);
    MotionEdge<kVertical>(m, edge, coef, mvlimit, out);
}

}  // namespace

void ComputeBsVerticalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<true, 1>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsHorizontalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<false, 1>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsVerticalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<true, 2>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsHorizontalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<false, 2>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void DeblockMb_I(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const EdgeEnables en = MbEdgeEnables(f, mb);
    SetIntraMbStrengths(f, pic->structure != 0);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}

void DeblockMb_P(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const int32_t kind = mb.mb_kind;
    if (IsIntraKind(kind)) return DeblockMb_I(f, ctx, pic, mbAddr);
    const EdgeEnables en = MbEdgeEnables(f, mb);
    if (kind == kMbSkipDirect) {
        pic->mb_kind_map[mbAddr] = uint8_t(kMb16x16);
        // No coefficients and one vector: nothing inside to filter.
        InterMbStrengths<1>(f, ctx, pic, mbAddr, en, kInnerNone, true);
        FilterMbOuterEdges(f, mbAddr, en.left, en.top, pic, ctx);
        return;
    }
    const uint32_t inner = kind == kMb16x16 ? kInnerNone
                           : kind == kMb16x8 ? kInnerHorizontal2
                           : kind == kMb8x16 ? kInnerVertical2
                                             : kInnerAll;
    InterMbStrengths<1>(f, ctx, pic, mbAddr, en, inner, false);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}

void DeblockMb_B(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const int32_t kind = mb.mb_kind;
    if (IsIntraKind(kind)) return DeblockMb_I(f, ctx, pic, mbAddr);
    const EdgeEnables en = MbEdgeEnables(f, mb);
    // direct_partition describes B_Skip and B_Direct_16x16 only.
    const int32_t direct = kind == kMbSkipDirect ? ctx->direct_partition[mbAddr] : 0;
    const uint32_t inner = kind == kMb16x16 || direct == 1 ? kInnerNone
                           : kind == kMb16x8              ? kInnerHorizontal2
                           : kind == kMb8x16              ? kInnerVertical2
                           : direct == 2                  ? kInnerHalves
                                                          : kInnerAll;
    InterMbStrengths<2>(f, ctx, pic, mbAddr, en, inner, false);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}
