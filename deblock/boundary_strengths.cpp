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
#include "deblock/sse2/strength_motion_sse2.h"
#include "deblock/strength_motion.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

// Four bits (segment k in bit k) as four bytes of 0 or 1 (segment k in byte k): the
// four shifted copies of the bits do not overlap, so the product has no carries.
constexpr uint32_t SegmentBytes(uint32_t bits) { return (bits * 0x00204081u) & 0x01010101u; }

// Segments with coefficients on either side (segment k in bit k) of vertical edge `edge`
// and horizontal edge `edge`, from the q macroblock's mask and, for edge 0, the p
// macroblock's.
inline uint32_t VerticalCoef(uint32_t q_mask, uint32_t p_mask, uint32_t edge) {
    // Column bits 0, 4, 8, 12 of a mask gathered into bits 12..15 by one product whose
    // other partial products land on distinct lower and higher bits.
    auto column = [](uint32_t v) { return (((v & 0x1111u) * 0x1248u) >> 12) & 15u; };
    if (edge == 0) return column(q_mask | (p_mask >> 3));
    return column((q_mask | (q_mask << 1)) >> edge);
}

inline uint32_t HorizontalCoef(uint32_t q_mask, uint32_t p_mask, uint32_t edge) {
    if (edge == 0) return (q_mask | (p_mask >> 12)) & 15;
    return ((q_mask | (q_mask << 4)) >> (4 * edge)) & 15;
}

// of[m][coef]: the four strengths of an edge (segment k in byte k) whose segments with
// coefficients (bit k of coef) take 2 and the others m, one motion part for every
// segment (an edge between two macroblocks of one motion each); of[0] is also the
// coefficient part of any edge.
struct EdgeBytesTable {
    uint32_t of[2][16];
    constexpr EdgeBytesTable() : of{} {
        for (uint32_t coef = 0; coef < 16; ++coef) {
            of[0][coef] = 2 * SegmentBytes(coef);
            of[1][coef] = 2 * SegmentBytes(coef) | SegmentBytes(~coef & 15u);
        }
    }
};
constexpr EdgeBytesTable kEdgeBytes;

// Strengths of one edge: 2 where a segment has coefficients, else its motion part.
template <bool kVertical, int kLists>
[[gnu::always_inline]] inline void MotionEdge(const StrengthMotion<kLists>& m, uint32_t edge,
                                              uint32_t coef, int32_t mvlimit, uint8_t* out) {
    const uint32_t motion = coef == 15 ? 0 : MotionBits<kVertical>(m, edge, mvlimit) & ~coef;
    const uint32_t bytes = kEdgeBytes.of[0][coef] | SegmentBytes(motion);
    std::memcpy(out, &bytes, 4);
}

inline void CoefEdge(uint32_t coef, uint8_t* out) { std::memcpy(out, &kEdgeBytes.of[0][coef], 4); }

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

// Which inner edges compare motion: bit e for vertical edge e, bit 4 + e for horizontal
// edge e (the bS index), e = 1..3.
enum InnerMotion : uint32_t {
    kInnerNone = 0,                        // one motion inside: coefficients alone
    kInnerVertical2 = 1u << 2,             // vertical edge 2 (8x16)
    kInnerHorizontal2 = 1u << 6,           // horizontal edge 2 (16x8)
    kInnerHalves = (1u << 2) | (1u << 6),  // both edges 2 (8x8 direct)
    kInnerAll = 0xEEu,                     // every inner edge
};

// Inner edges that compare motion (InnerMotion) by the kind of an inter macroblock
// (kMb8x8: by its quadrants), and of kMbSkipDirect by direct_partition.
constexpr uint32_t kKindInner[kMb8x8 + 1] = {0, kInnerNone, kInnerHorizontal2, kInnerVertical2, 0, 0, 0, 0, 0};
constexpr uint32_t kDirectInner[3] = {kInnerAll, kInnerNone, kInnerHalves};

// Whether the 4x4 blocks of quadrant (qx, qy) of the macroblock at (col4, row4) carry
// more than one motion: a direct quadrant predicted per 4x4 block.
bool QuadrantVectorsDiffer(const PictureRecord* pic, uint32_t col4, uint32_t row4, int lists,
                           int qx, int qy) {
    const uint32_t c = col4 + 2 * qx, r = row4 + 2 * qy;
    for (int l = 0; l < lists; ++l) {
        if (pic->ref_idx_rows[l][r >> 1][c >> 1] < 0) continue;
        const int32_t* m0 = pic->mv_rows[l][r] + c;
        const int32_t* m1 = pic->mv_rows[l][r + 1] + c;
        if (m0[1] != m0[0] || m1[0] != m0[0] || m1[1] != m0[0]) return true;
    }
    return false;
}

// The inner edges of a P_8x8 or B_8x8 macroblock that can carry a motion difference:
// the edges 2 between quadrants, and an edge 1 or 3 only through the quadrants that
// their sub-macroblock partition (or a direct quadrant's per-block motion) splits across
// it. Inside one 8x8 partition all blocks share their motion, so the other edges have
// their coefficient strengths alone.
uint32_t QuadrantMotionEdges(const MbRecord& q, const PictureRecord* pic, uint32_t mb_x,
                             uint32_t mb_y, int lists) {
    uint32_t edges = kInnerHalves;
    for (int k = 0; k < 4; ++k) {
        const int kind = q.part_kind[k];
        bool vertical = kind == kMbSub4x8 || kind == kMbSub4x4;
        bool horizontal = kind == kMbSub8x4 || kind == kMbSub4x4;
        if (kind == kMbSkipDirect && QuadrantVectorsDiffer(pic, 4 * mb_x, 4 * mb_y, lists, k & 1, k >> 1))
            vertical = horizontal = true;
        // Vertical edge 1 runs through quadrants 0 and 2, edge 3 through 1 and 3;
        // horizontal edge 1 through quadrants 0 and 1, edge 3 through 2 and 3.
        if (vertical) edges |= 1u << (1 + 2 * (k & 1));
        if (horizontal) edges |= 1u << (5 + 2 * (k >> 1));
    }
    return edges;
}

// Whether every block of inter macroblock addr carries one motion: 16x16, P_Skip, and
// B_Skip or B_Direct_16x16 whose co-located macroblock is 16x16 (direct_partition 1).
// Without branches on the kind (direct_partition is read for every kind and counts only
// for kMbSkipDirect): the kinds of neighbouring macroblocks follow no pattern.
template <int kLists>
inline bool OneMotion(const DecoderThreadContext* ctx, const MbRecord& mb, uint32_t addr) {
    const int32_t kind = mb.mb_kind;
    if constexpr (kLists == 1) return (kind == kMb16x16) | (kind == kMbSkipDirect);
    return (kind == kMb16x16) | ((kind == kMbSkipDirect) & (ctx->direct_partition[addr] == 1));
}

// One list's motion rows of one 4x4 row of the picture (and of the 8x8 row it lies in).
struct ListRow {
    const int8_t* idx;
    const int32_t* id;
    const int32_t* mv;
};

[[gnu::always_inline]] inline ListRow ListRowAt(const PictureRecord* pic, int l, uint32_t row4) {
    return {pic->ref_idx_rows[l][row4 >> 1], pic->ref_pic_id_rows[l][row4 >> 1], pic->mv_rows[l][row4]};
}

// List l of the block in 4x4 column col4 of row r into m, as ReadBlockMotion gives it.
// The rows of an unused list hold something of every block, so both are read and masked
// (whether a list is used follows no pattern: a branch on it mispredicts).
[[gnu::always_inline]] inline void ReadList(const ListRow& r, uint32_t col4, int l, BlockMotion* m) {
    const int64_t used = -int64_t(r.idx[col4 >> 1] >= 0);
    m->ref[l] = (int64_t(r.id[col4 >> 1]) & used) | (kNoReference & ~used);
    m->mv[l] = r.mv[col4] & int32_t(used);
}

// The block in 4x4 column col4 of 4x4 row row4 of pic.
template <int kLists>
[[gnu::always_inline]] inline BlockMotion BlockAt(const PictureRecord* pic, uint32_t row4, uint32_t col4) {
    BlockMotion m{{kNoReference, kNoReference}, {0, 0}};
    ReadList(ListRowAt(pic, 0, row4), col4, 0, &m);
    if constexpr (kLists == 2) ReadList(ListRowAt(pic, 1, row4), col4, 1, &m);
    return m;
}

// The four strengths of an outer edge between two macroblocks of one motion each (q:
// the current one's, p: the neighbour's): every segment compares the same two motions,
// so one comparison decides all four. Without branches (the blocks' motions agree or
// not by no pattern): identical motions give 0 through MotionStrength too.
template <int kLists>
[[gnu::always_inline]] inline uint32_t OneMotionEdge(const BlockMotion& p, const BlockMotion& q,
                                                     uint32_t coef, int32_t mvlimit) {
    uint32_t motion;
    if constexpr (kLists == 1)
        motion = uint32_t(p.ref[0] != q.ref[0]) | uint32_t(VectorsDiffer(p.mv[0], q.mv[0], mvlimit));
    else
        motion = MotionStrength(p, q, mvlimit);
    return kEdgeBytes.of[motion][coef];
}

// A macroblock of more than one motion: its motion and that across its enabled outer
// edges gathered once, every edge with a motion difference compared from it. Luma edges
// 1 and 3 are not filtered with the 8x8 transform and are left out then.
template <int kLists>
[[gnu::noinline]] void GatheredMbStrengths(loop_filter_nonMbaff* f, const PictureRecord* pic,
                                           const MbRecord& q, const MbRecord* left,
                                           bool left_intra, const MbRecord* top, bool top_intra,
                                           bool field_mb_edge, uint32_t inner, int32_t mvlimit) {
    StrengthMotion<kLists> m;
    GatherMotion(pic, f->mb_x, f->mb_y, left && !left_intra, top && !top_intra, &m);
    const uint32_t q_mask = q.coded_4x4_mask;
    if (left) {
        if (left_intra)
            std::memset(f->bS[0], 4, 4);
        else
            MotionEdge<true>(m, 0, VerticalCoef(q_mask, left->coded_4x4_mask, 0), mvlimit, f->bS[0]);
    }
    if (top) {
        if (top_intra)
            std::memset(f->bS[4], field_mb_edge ? 3 : 4, 4);
        else
            MotionEdge<false>(m, 0, HorizontalCoef(q_mask, top->coded_4x4_mask, 0), mvlimit, f->bS[4]);
    }
    const bool odd_edges = q.transform_size_8x8_flag == 0;
    for (uint32_t e = 1; e < 4; ++e) {
        if ((e & 1) && !odd_edges) continue;
        const uint32_t v = VerticalCoef(q_mask, 0, e), h = HorizontalCoef(q_mask, 0, e);
        if (inner & (1u << e))
            MotionEdge<true>(m, e, v, mvlimit, f->bS[e]);
        else
            CoefEdge(v, f->bS[e]);
        if (inner & (1u << (4 + e)))
            MotionEdge<false>(m, e, h, mvlimit, f->bS[4 + e]);
        else
            CoefEdge(h, f->bS[4 + e]);
    }
}

// The outer edge of a macroblock of one motion beside one of more: gathered for that
// edge alone.
template <bool kVertical, int kLists>
[[gnu::noinline]] void GatheredOuterEdge(const loop_filter_nonMbaff* f, const PictureRecord* pic,
                                         uint32_t coef, int32_t mvlimit, uint8_t* out) {
    StrengthMotion<kLists> m;
    GatherMotion(pic, f->mb_x, f->mb_y, kVertical, !kVertical, &m);
    MotionEdge<kVertical>(m, 0, coef, mvlimit, out);
}

// Strengths of every edge of inter macroblock mbAddr into f->bS: the outer edges
// where enabled, the inner edges by `inner` (none with outer_only). A macroblock of one
// motion (most of them) reads its one block and, beside a neighbour of one motion, that
// neighbour's one block: one comparison per edge; its inside has the coefficient
// strengths alone.
template <int kLists>
[[gnu::always_inline]] inline void InterMbStrengths(loop_filter_nonMbaff* f, const DecoderThreadContext* ctx,
                                                    const PictureRecord* pic, uint32_t mbAddr, EdgeEnables en, uint32_t inner,
                                                    bool outer_only) {
    const MbRecord& q = ctx->mb_records[mbAddr];
    const int32_t mvlimit = pic->structure != 0 ? 2 : 4;
    const uint32_t left_addr = mbAddr - 1, top_addr = mbAddr - ctx->pic_width_in_mbs;
    const MbRecord* left = en.left ? &ctx->mb_records[left_addr] : nullptr;
    const MbRecord* top = en.top ? &ctx->mb_records[top_addr] : nullptr;
    const bool left_intra = left && IsIntraKind(left->mb_kind);
    const bool top_intra = top && IsIntraKind(top->mb_kind);
    const bool field_mb_edge = ctx->structure != 0;
    if (inner != kInnerNone)
        return GatheredMbStrengths<kLists>(f, pic, q, left, left_intra, top, top_intra,
                                           field_mb_edge, inner, mvlimit);
    const uint32_t q_mask = q.coded_4x4_mask;
    const uint32_t row4 = 4 * f->mb_y, col4 = 4 * f->mb_x;
    const BlockMotion q_motion = BlockAt<kLists>(pic, row4, col4);
    // An intra neighbour's strengths replace the comparison, made all the same: one
    // branch, nearly always taken, instead of one per neighbour kind.
    if (left) {
        const uint32_t coef = VerticalCoef(q_mask, left->coded_4x4_mask, 0);
        if (left_intra | OneMotion<kLists>(ctx, *left, left_addr)) [[likely]] {
            const uint32_t bytes = OneMotionEdge<kLists>(BlockAt<kLists>(pic, row4, col4 - 1), q_motion, coef, mvlimit);
            const uint32_t v = left_intra ? 0x04040404u : bytes;
            std::memcpy(f->bS[0], &v, 4);
        } else {
            GatheredOuterEdge<true, kLists>(f, pic, coef, mvlimit, f->bS[0]);
        }
    }
    if (top) {
        const uint32_t coef = HorizontalCoef(q_mask, top->coded_4x4_mask, 0);
        if (top_intra | OneMotion<kLists>(ctx, *top, top_addr)) [[likely]] {
            const uint32_t bytes =
                OneMotionEdge<kLists>(BlockAt<kLists>(pic, row4 - 1, col4), q_motion, coef, mvlimit);
            const uint32_t intra = field_mb_edge ? 0x03030303u : 0x04040404u;
            const uint32_t v = top_intra ? intra : bytes;
            std::memcpy(f->bS[4], &v, 4);
        } else {
            GatheredOuterEdge<false, kLists>(f, pic, coef, mvlimit, f->bS[4]);
        }
    }
    if (outer_only) return;
        // The coefficient strengths alone inside, of edges 1 and 3 also with the 8x8
        // transform (FilterMbEdges does not read them then): no branch on the mask.
#pragma GCC unroll 3
    for (uint32_t e = 1; e < 4; ++e) {
        CoefEdge(VerticalCoef(q_mask, 0, e), f->bS[e]);
        CoefEdge(HorizontalCoef(q_mask, 0, e), f->bS[4 + e]);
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
    StrengthMotion<kLists> m{};
    GatherMotion(pic, f->mb_x, f->mb_y, kVertical && edge == 0, !kVertical && edge == 0, &m);
    const uint32_t coef = kVertical ? VerticalCoef(q.coded_4x4_mask, p_mask, edge)
                                    : HorizontalCoef(q.coded_4x4_mask, p_mask, edge);
    const uint32_t bytes = 2 * SegmentBytes(coef) |
                           SegmentBytes(MotionBits_C<kVertical>(m, edge, mvlimit) & ~coef);
    std::memcpy(out, &bytes, 4);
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
    uint32_t inner = kKindInner[kind];
    if (kind == kMb8x8) inner = QuadrantMotionEdges(mb, pic, f->mb_x, f->mb_y, 1);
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
    // The inner edges by kind from tables, selected without branches; direct_partition
    // describes B_Skip and B_Direct_16x16 only.
    const int32_t direct = ctx->direct_partition[mbAddr];
    const uint32_t by_direct = kDirectInner[uint32_t(direct) < 3 ? direct : 0];
    uint32_t inner = kind == kMbSkipDirect ? by_direct : kKindInner[kind];
    if (kind == kMb8x8) inner = QuadrantMotionEdges(mb, pic, f->mb_x, f->mb_y, 2);
    InterMbStrengths<2>(f, ctx, pic, mbAddr, en, inner, false);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}
