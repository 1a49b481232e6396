/*
 * Gathers, once per slice, what inter prediction would otherwise work out again for each
 * macroblock, and stores it in the context's inter_slice. PrepareInterSlice reads the current
 * picture, the slice words, the reference lists and the finished weight tables, so those must be
 * set before it runs. The helpers supply read geometry per macroblock kind, a test for frame-only
 * references, and two tests that find weights which change nothing. Their results become bit masks
 * that let prediction take a cheaper path with the same samples.
 */
#include "recon/inter_pred_slice.h"

#include <algorithm>

#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "recon/kernel_table.h"
#include "recon/weight_tables.h"

// The loops below index the weight tables up to kPlainAverageRefs. Each r1 also takes one bit of a
// uint32_t row, so 32 is the most a row can hold.
static_assert(kPlainAverageRefs == kWeightTableRefs);

namespace {

InterMbGeometry Geometry(const DecoderThreadContext* ctx, const PictureRecord* cur, bool field,
                         bool mbaff, int bottom) {
    // Doubled strides apply to field pictures too, but the separate list sets, the parity from
    // bottom and the halved height belong to MBAFF field macroblocks alone. For a bottom one with
    // stride 1920 and height 1088 this gives list_base 4, parity 2, stride 3840 and height 544.
    const bool field_mbaff = mbaff && field;
    InterMbGeometry g;
    g.list_base = field_mbaff ? 2 + 2 * bottom : 0;
    g.parity = field_mbaff ? 1 + bottom : int(ctx->structure);
    g.stride = int(cur->stride) << (field ? 1 : 0);
    g.chroma_stride = int(cur->chroma_stride) << (field ? 1 : 0);
    g.height = field_mbaff ? int(cur->height) >> 1 : int(cur->height);
    g.field_mbaff = field_mbaff ? 1 : 0;
    g.chroma = ChromaGeometry(int(cur->chroma_stride), int(cur->chroma_width), int(cur->chroma_height),
                              field, mbaff);
    return g;
}

// Rows r0 < n0 of one set's table: the pairs whose implicit weights leave the plain
// average. Missing references keep the weighted path.
void FillPlainAverage(const DecoderThreadContext* ctx, int s, int n0, int n1, uint32_t* rows) {
    // Clearing every row first drops the previous slice's bits, and with n0 of 0 it leaves the
    // whole table off.
    for (int r0 = 0; r0 < kPlainAverageRefs; ++r0) rows[r0] = 0;
    for (int r0 = 0; r0 < n0; ++r0) {
        if (!ctx->ref_lists[s][r0]) continue;
        bool plain0 = true;
        // List 0 offsets do not depend on r1, so one nonzero offset rules out the entire row.
        for (int c = 0; c < 3; ++c) plain0 = plain0 && ctx->pred_offsets[s][r0][c] == 0;
        if (!plain0) continue;
        uint32_t bits = 0;
        for (int r1 = 0; r1 < n1; ++r1) {
            if (!ctx->ref_lists[s + 1][r1]) continue;
            // With weights 32 and 32 and denominator 5, (32a + 32b + 32) >> 6 equals (a + b + 1)
            // >> 1, the plain average. One differing plane is enough to refuse the pair.
            bool plain = true;
            for (int c = 0; c < 3; ++c)
                plain = plain && ctx->bipred_weights[s][r0][r1][c] == kDefaultWeight &&
                        ctx->bipred_weights[s + 1][r0][r1][c] == kDefaultWeight &&
                        ctx->pred_offsets[s + 1][r1][c] == 0;
            if (plain) bits |= 1u << r1;
        }
        rows[r0] = bits;
    }
}

// Whether one-list weighting leaves every sample as it is: weight 2^logWD, offset 0
// and a rounding below the weight (the kernels' 16-bit products stay exact up to
// logWD 7), as for a reference sent without weights of its own.
bool Identity(int w, int o, int round, int logWD) {
    // For logWD 5, weight 32 and rounding 16, (32p + 16) >> 5 gives p back. The range test on
    // logWD comes before the shift that uses it.
    return o == 0 && logWD >= 0 && logWD <= 7 && w == 1 << logWD && round >= 0 && round < w;
}

// Whether the active entries of the slice's lists hold frames only (missing ones aside).
bool AllFrames(const DecoderThreadContext* ctx) {
    // Slices other than P and B use no list, so the answer for them is true.
    const int lists = ctx->slice_kind == kSliceB ? 2 : ctx->slice_kind == kSliceP ? 1
                                                                                  : 0;
    for (int l = 0; l < lists; ++l) {
        const PictureRecord* const* list = ctx->ref_lists[l];
        const int n = std::clamp(ctx->num_ref_idx_active[l], 0, kPlainAverageRefs);
        for (int i = 0; list && i < n; ++i)
            if (list[i] && list[i]->structure != kFramePicture) return false;
    }
    return true;
}

}  // namespace

void PrepareInterSlice(const KernelTable& kernels, const DecoderOptions& options,
                       DecoderThreadContext* ctx) {
    InterSliceSetup& s = ctx->inter_slice;
    PictureRecord* cur = ctx->current_picture;
    s.picture = cur;
    // Without a picture only s.picture is updated; the other fields keep their earlier contents
    // and must not be relied on.
    if (!cur) return;
    s.width = int(cur->width);
    // Limited to pictures with nal_ref_idc 0: nothing predicts from them, so the loss of precision
    // cannot spread to later pictures.
    s.fast_luma = ctx->nal_ref_idc == 0 && options.full_quality.load(std::memory_order_relaxed) == 0 &&
                  options.fast_luma_interp.load(std::memory_order_relaxed) != 0;
    s.weighted = ctx->weighted_pred_active != 0;
    const PpsRecord* pps = ctx->active_pps;
    s.explicit_weights = s.weighted && pps &&
                         ((pps->weighted_pred_flag && ctx->slice_kind == kSliceP) ||
                          (pps->weighted_bipred_idc == 1 && ctx->slice_kind == kSliceB));
    s.luma16[0] = kernels.LumaPositions16;
    s.luma16[1] = kernels.LumaPositions16_Bilinear;
    s.luma8[0] = kernels.LumaInterp8;
    s.luma8[1] = kernels.LumaInterp8_Bilinear;
    const bool mbaff = ctx->mbaff_frame_flag != 0;
    s.frame_refs = cur->structure == kFramePicture && AllFrames(ctx);
    // Entry 0 serves frame macroblocks, also in MBAFF frames, and doubles its strides only when
    // the picture itself is a field.
    s.geometry[0] = Geometry(ctx, cur, !mbaff && cur->structure != kFramePicture, mbaff, 0);
    s.geometry[1] = Geometry(ctx, cur, true, mbaff, 0);
    s.geometry[2] = Geometry(ctx, cur, true, mbaff, 1);

    // The two-list shortcut of implicit weighting, for the indices the tables hold
    // (SetupPredWeights' counts; field macroblocks of MBAFF frames twice them).
    const bool implicit = s.weighted && !s.explicit_weights &&
                          ctx->luma_log2_weight_denom == uint32_t(kImplicitLogWD) &&
                          ctx->chroma_log2_weight_denom == uint32_t(kImplicitLogWD) &&
                          ctx->slice_kind == kSliceB && ctx->bipred_weights && ctx->pred_offsets;
    // Counts of 0 outside implicit mode keep FillPlainAverage from touching weight tables that may
    // be null.
    const int n0 = implicit ? std::clamp(ctx->num_ref_idx_active[0], 0, kPlainAverageRefs) : 0;
    const int n1 = implicit ? std::clamp(ctx->num_ref_idx_active[1], 0, kPlainAverageRefs) : 0;
    FillPlainAverage(ctx, 0, n0, n1, s.plain_average[0]);
    // Each frame reference yields two fields, so 3 active frames give 6 field indices, while 20
    // are capped at 32.
    const int m0 = mbaff ? std::min(2 * n0, kPlainAverageRefs) : 0;
    const int m1 = mbaff ? std::min(2 * n1, kPlainAverageRefs) : 0;
    FillPlainAverage(ctx, 2, m0, m1, s.plain_average[1]);
    FillPlainAverage(ctx, 4, m0, m1, s.plain_average[2]);

    const bool one_list = s.explicit_weights && ctx->pred_weights && ctx->pred_offsets;
    const int ld = int(ctx->luma_log2_weight_denom), cd = int(ctx->chroma_log2_weight_denom);
    for (int l = 0; l < 2; ++l)
        for (int r = 0; r < kPlainAverageRefs; ++r) {
            int planes = 0;
            // When one_list is false this loop never runs, so the null tables stay unread and the
            // mask is 0. With denominators 5, a luma weight of 40 and unchanged chroma give mask
            // 1.
            for (int c = 0; one_list && c < 3; ++c) {
                const int round = c ? ctx->chroma_weight_round : ctx->luma_weight_round;
                if (!Identity(ctx->pred_weights[l][r][c], ctx->pred_offsets[l][r][c], round, c ? cd : ld))
                    planes |= 1 << c;
            }
            s.one_list_planes[l][r] = uint8_t(planes);
        }
}
