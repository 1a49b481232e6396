/*
 * Expands the weighting mode of a B slice into bipred_weights, so that a weight is looked up by
 * set, both reference indices and colour component. Mode 1 spreads the slice's pred_weights over
 * the index pairs; mode 2 derives each pair from picture order counts through FillImplicitSet and
 * ImplicitWeights; other modes leave the tables as they were. Sets come in twos, even for list 0
 * and odd for list 1.
 */
#include "recon/weight_tables.h"

#include <algorithm>
#include <cstdlib>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"

WeightPair ImplicitWeights(const PictureRecord* pic0, bool long_term0, const PictureRecord* pic1, bool long_term1,
                           int32_t cur) {
    if (!pic0 || !pic1) return {kDefaultWeight, kDefaultWeight};
    return ImplicitWeightsOfCounts(pic0->poc, long_term0, pic1->poc, long_term1, cur);
}

namespace {

// Implicit pairs of lists l0 and l1 into sets s and s + 1, offsets of both sets 0.
void FillImplicitSet(DecoderThreadContext* ctx, int s, PictureRecord* const* l0,
                     PictureRecord* const* l1, int n0, int n1, int32_t cur) {
    for (int r0 = 0; r0 < n0; ++r0)
        for (int c = 0; c < 3; ++c) ctx->pred_offsets[s][r0][c] = 0;
    for (int r1 = 0; r1 < n1; ++r1)
        for (int c = 0; c < 3; ++c) ctx->pred_offsets[s + 1][r1][c] = 0;
    for (int r0 = 0; r0 < n0; ++r0)
        for (int r1 = 0; r1 < n1; ++r1) {
            // Both sets are indexed by r0 first, then r1, even the one holding list 1's weights.
            const WeightPair w = ImplicitWeights(l0[r0], ctx->ref_long_term[s][r0], l1[r1], ctx->ref_long_term[s + 1][r1], cur);
            for (int c = 0; c < 3; ++c) {
                ctx->bipred_weights[s][r0][r1][c] = w.w0;
                ctx->bipred_weights[s + 1][r0][r1][c] = w.w1;
            }
        }
}

}  // namespace

void SetupPredWeights(DecoderThreadContext* ctx) {
    if (ctx->slice_kind != kSliceB || !ctx->active_pps) return;
    const uint32_t idc = ctx->active_pps->weighted_bipred_idc;
    const int n0 = std::clamp(ctx->num_ref_idx_active[0], 0, kWeightTableRefs);
    const int n1 = std::clamp(ctx->num_ref_idx_active[1], 0, kWeightTableRefs);
    if (idc == 1) {
        for (int r0 = 0; r0 < n0; ++r0)
            for (int r1 = 0; r1 < n1; ++r1)
                for (int c = 0; c < 3; ++c) {
                    // List 0's weight depends on r0 alone and list 1's on r1 alone: [1][0][2] and
                    // [1][1][2] both get pred_weights[1][2].
                    ctx->bipred_weights[0][r0][r1][c] = ctx->pred_weights[0][r0][c];
                    ctx->bipred_weights[1][r0][r1][c] = ctx->pred_weights[1][r1][c];
                }
        return;
    }
    if (idc != 2) return;
    ctx->luma_log2_weight_denom = ctx->chroma_log2_weight_denom = kImplicitLogWD;
    ctx->luma_weight_round = ctx->chroma_weight_round = kImplicitRound;
    // Covers all 32 indices, not just the active ones, so no explicit weight stays behind.
    for (int l = 0; l < 2; ++l)
        for (int r = 0; r < kWeightTableRefs; ++r)
            for (int c = 0; c < 3; ++c) {
                ctx->pred_weights[l][r][c] = kDefaultWeight;
                ctx->pred_offsets[l][r][c] = 0;
            }
    FillImplicitSet(ctx, 0, ctx->ref_lists[0], ctx->ref_lists[1], n0, n1, ctx->this_poc);
    if (!ctx->mbaff_frame_flag) return;
    // Field macroblocks index the field lists with twice the counts; past the tables'
    // 32 entries inter prediction works their weights out itself.
    const int m0 = std::min(2 * n0, kWeightTableRefs), m1 = std::min(2 * n1, kWeightTableRefs);
    // Three active frame references give six field entries; twenty would give 40, cut to 32. Each
    // parity measures distances from its own field's order count.
    FillImplicitSet(ctx, 2, ctx->ref_lists[2], ctx->ref_lists[3], m0, m1, ctx->top_poc);
    FillImplicitSet(ctx, 4, ctx->ref_lists[4], ctx->ref_lists[5], m0, m1, ctx->bottom_poc);
}
