// Boundary strengths of inter macroblocks of frames and field pictures (clause 8.7.2.1).
#include "deblock/boundary_strengths.h"

#include <cstring>
#include <initializer_list>

#include "deblock/loop_filter.h"
#include "deblock/motion_strength.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

// Strengths of one edge. Vertical edge e: segment r lies between the 4x4 blocks
// (column e - 1, row r) and (e, r); horizontal edge e: segment c between (c, e - 1) and
// (c, e). Edge 0 reaches into the left or upper macroblock.
template <bool kVertical, bool kTwoLists>
void EdgeStrengths(const loop_filter_nonMbaff* f, uint8_t* out, const DecoderThreadContext* ctx,
                   uint32_t mbAddr, uint32_t edge, int32_t mvlimit, const PictureRecord* pic) {
    const MbRecord& q = ctx->mb_records[mbAddr];
    uint32_t p_mask = q.coded_4x4_mask;
    if (edge == 0) {
        const MbRecord& p = ctx->mb_records[kVertical ? mbAddr - 1 : mbAddr - ctx->pic_width_in_mbs];
        if (IsIntraKind(p.mb_kind)) {
            const uint8_t v = kVertical || ctx->structure == 0 ? 4 : 3;
            std::memset(out, v, 4);
            return;
        }
        p_mask = p.coded_4x4_mask;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        // (x, y) of q's block inside its macroblock; p's block is one step back, in the
        // neighbour for edge 0.
        const uint32_t qx = kVertical ? edge : k, qy = kVertical ? k : edge;
        const uint32_t px = kVertical ? (qx + 3) & 3 : qx, py = kVertical ? qy : (qy + 3) & 3;
        if (CodedBit(q.coded_4x4_mask, qx, qy) | CodedBit(p_mask, px, py)) {
            out[k] = 2;
            continue;
        }
        const uint32_t row = 4 * f->mb_y + qy, col = 4 * f->mb_x + qx;
        const BlockMotion mq = ReadBlockMotion(pic, row, col, kTwoLists);
        const BlockMotion mp = kVertical ? ReadBlockMotion(pic, row, col - 1, kTwoLists)
                                         : ReadBlockMotion(pic, row - 1, col, kTwoLists);
        out[k] = MotionStrength(mp, mq, mvlimit);
    }
}

// Inner edges of a macroblock whose partitions leave no motion difference inside:
// 2 where a segment has coefficients, else 0 (edges listed in `edges`, 1 to 3 vertical,
// 5 to 7 horizontal).
void CoefficientStrengths(loop_filter_nonMbaff* f, uint32_t mask, std::initializer_list<int> edges) {
    for (int e : edges) {
        const bool vertical = e < 4;
        const uint32_t n = vertical ? uint32_t(e) : uint32_t(e - 4);
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t qx = vertical ? n : k, qy = vertical ? k : n;
            const uint32_t px = vertical ? qx - 1 : qx, py = vertical ? qy : qy - 1;
            f->bS[e][k] = uint8_t(2 * (CodedBit(mask, qx, qy) | CodedBit(mask, px, py)));
        }
    }
}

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

}  // namespace

void ComputeBsVerticalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<true, false>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsHorizontalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<false, false>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsVerticalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<true, true>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsHorizontalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<false, true>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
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
    if (kind == kMbSkipDirect) pic->mb_kind_map[mbAddr] = uint8_t(kMb16x16);
    const EdgeEnables en = MbEdgeEnables(f, mb);
    const int32_t mvlimit = pic->structure != 0 ? 2 : 4;
    if (en.left) ComputeBsVerticalEdges_P(f, f->bS[0], ctx, mbAddr, 0, mvlimit, pic);
    if (en.top) ComputeBsHorizontalEdges_P(f, f->bS[4], ctx, mbAddr, 0, mvlimit, pic);
    if (kind == kMbSkipDirect) {
        // No coefficients and one vector: nothing inside to filter.
        FilterMbOuterEdges(f, mbAddr, en.left, en.top, pic, ctx);
        return;
    }
    if (kind == kMb16x16) {
        CoefficientStrengths(f, mb.coded_4x4_mask, {1, 2, 3, 5, 6, 7});
    } else {
        for (uint32_t e = 1; e < 4; ++e) {
            ComputeBsVerticalEdges_P(f, f->bS[e], ctx, mbAddr, e, mvlimit, pic);
            ComputeBsHorizontalEdges_P(f, f->bS[4 + e], ctx, mbAddr, e, mvlimit, pic);
        }
    }
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}

void DeblockMb_B(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const int32_t kind = mb.mb_kind;
    if (IsIntraKind(kind)) return DeblockMb_I(f, ctx, pic, mbAddr);
    const EdgeEnables en = MbEdgeEnables(f, mb);
    const int32_t mvlimit = pic->structure != 0 ? 2 : 4;
    // direct_partition describes B_Skip and B_Direct_16x16 only.
    const int32_t direct = kind == kMbSkipDirect ? ctx->direct_partition[mbAddr] : 0;
    if (en.left) ComputeBsVerticalEdges_B(f, f->bS[0], ctx, mbAddr, 0, mvlimit, pic);
    if (en.top) ComputeBsHorizontalEdges_B(f, f->bS[4], ctx, mbAddr, 0, mvlimit, pic);
    if (kind == kMb16x16 || direct == 1) {
        CoefficientStrengths(f, mb.coded_4x4_mask, {1, 2, 3, 5, 6, 7});
    } else if (kind == kMb16x8 || kind == kMb8x16 || direct == 2) {
        // Motion can change only between the 8x8 halves.
        CoefficientStrengths(f, mb.coded_4x4_mask, {1, 3, 5, 7});
        ComputeBsVerticalEdges_B(f, f->bS[2], ctx, mbAddr, 2, mvlimit, pic);
        ComputeBsHorizontalEdges_B(f, f->bS[6], ctx, mbAddr, 2, mvlimit, pic);
    } else {
        for (uint32_t e = 1; e < 4; ++e) {
            ComputeBsVerticalEdges_B(f, f->bS[e], ctx, mbAddr, e, mvlimit, pic);
            ComputeBsHorizontalEdges_B(f, f->bS[4 + e], ctx, mbAddr, e, mvlimit, pic);
        }
    }
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}
