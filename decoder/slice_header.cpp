// The worker's parse of a slice header (clause 7.3.3) into its context and record.
#include "decoder/slice_header.h"

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/parse_observer.h"
#include "decoder/slice_data.h"

namespace {

using EG = ExpGolomb_Parser;

// The weights of a read pred_weight_table() into the context's tables (luma, Cb, Cr).
void SetPredWeights(DecoderThreadContext* ctx, const SliceHeaderSyntax& h) {
    const PredWeightTable& t = h.weights;
    ctx->luma_log2_weight_denom = t.luma_log2_weight_denom;
    ctx->chroma_log2_weight_denom = t.chroma_log2_weight_denom;
    // Half of the divisor 2^denom, added before the shift to round to nearest: a denominator of 5
    // gives 16. Zero is handled apart because it would shift by -1.
    ctx->luma_weight_round = t.luma_log2_weight_denom ? 1 << (t.luma_log2_weight_denom - 1) : 0;
    ctx->chroma_weight_round = t.chroma_log2_weight_denom ? 1 << (t.chroma_log2_weight_denom - 1) : 0;
    const int lists = h.slice_type_kind == kSliceTypeB ? 2 : 1;
    for (int l = 0; l < lists; ++l) {
        // Only active entries are written; entries past the active count keep what an earlier
        // slice left.
        for (uint32_t i = 0; i < h.num_ref_idx_active[l]; ++i) {
            int32_t* w = ctx->pred_weights[l][i];
            int32_t* o = ctx->pred_offsets[l][i];
            w[0] = t.luma_weight[l][i];
            o[0] = t.luma_offset[l][i];
            for (int c = 0; c < 2; ++c) {
                w[1 + c] = t.chroma_weight[l][i][c];
                o[1 + c] = t.chroma_offset[l][i][c];
            }
        }
    }
}

}  // namespace

// Runs in stages because the fields after the ids can only be read once the parameter sets named
// by the PPS id are applied. A failing stage returns -1 before any slice data are decoded.
int32_t H264Decoder::DecodeSlice(DecoderThreadContext* ctx, int first_slice) {
    if (ParseSliceHeaderStart(ctx) < 0) return -1;
    const int32_t act = ApplySliceParameterSets(ctx, ctx->slice_header->pic_parameter_set_id);
    if (act < 0) return -1;
    ctx->param_sets_changed = uint32_t(act);
    const int32_t rest = ParseSliceHeaderRest(ctx);
    if (rest < 0) return -1;
    // Merged rather than assigned: a change found by either stage must make PrepareSyntaxReader
    // and RefreshSliceGroupMap rebuild their objects.
    ctx->param_sets_changed |= uint32_t(rest);
    if (parse_observer) parse_observer->SliceHeaderRead(*this, *ctx);
    return DecodeSliceData(this, ctx, first_slice);
}

int32_t H264Decoder::ParseSliceHeaderStart(DecoderThreadContext* ctx) {
    SliceHeaderRecord* sh = ctx->slice_header;
    StreamReader* rd = sh->reader;
    EG::InitReader(rd);
    SliceStartKeys& ids = sh->syntax.start;
    ids = SliceStartKeys{};
    ReadSliceHeaderIds(rd, &ids);
    // The value is stored signed, so anything above INT32_MAX would turn negative.
    if (ids.first_mb_in_slice > 0x7FFFFFFFu) return -1;
    sh->first_mb_in_slice = int32_t(ids.first_mb_in_slice);
    uint32_t slice_type = ids.slice_type;
    // Types 5 to 9 repeat 0 to 4, so 7 becomes 2 (I). Types 3 and 4 (SP and SI), also when sent as
    // 8 and 9, are refused.
    if (slice_type > 4) slice_type -= 5;
    if (slice_type > 2) return -1;
    ctx->slice_kind = int32_t(slice_type);
    // B is tested first because a plain minimum would let P (0) replace B (1). Slices I, P, B, P
    // take a picture_kind of 2 through 0 and 1, and it then stays 1.
    if (slice_type == kSliceB || ctx->picture_kind == kSliceB)
        ctx->picture_kind = kSliceB;
    else if (int32_t(slice_type) < ctx->picture_kind)
        ctx->picture_kind = int32_t(slice_type);
    const uint32_t pps_id = ids.pic_parameter_set_id;
    if (pps_id >= kMaxPpsCount) return -1;
    sh->pic_parameter_set_id = pps_id;
    return EG::Overrun(rd) ? -1 : 0;
}

// Returns -1 on refusal, 1 when the field mode or the slice group cycle differs from before, else
// 0. The context is filled as reading proceeds, so a refusal can leave it partly updated.
int32_t H264Decoder::ParseSliceHeaderRest(DecoderThreadContext* ctx) {
    SliceHeaderRecord* sh = ctx->slice_header;
    StreamReader* rd = sh->reader;
    const SpsRecord* sps = active_sps;
    const PpsRecord* pps = ctx->active_pps;
    if (!sps || !pps) return -1;
    const uint32_t old_field = ctx->prev_field_pic_flag;

    // The defaults come from the picture's queue slot.
    SliceHeaderSets sets = SliceHeaderSetsWithoutPictureWords(*sps, *pps);
    sets.num_ref_idx_l0_default_active_minus1 = ctx->num_ref_idx_l0_default_minus1;
    sets.num_ref_idx_l1_default_active_minus1 = ctx->num_ref_idx_l1_default_minus1;
    sets.pic_init_qp_minus26 = ctx->pic_init_qp_minus26;
    sets.chroma_array_type = uint8_t(ctx->chroma_format_idc);

    // frame_num to the order-count fields: the order count is the calling thread's.
    SliceHeaderSyntax& h = sh->syntax;
    h.start.idr = ctx->idr_pic_flag ? 1 : 0;
    h.start.nal_ref_idc = uint8_t(ctx->nal_ref_idc);
    ReadSliceStartFields(rd, sets.sps, sets.pps, &h.start);
    ctx->frame_num = h.start.frame_num;
    ctx->field_pic_flag = h.start.field_pic_flag;
    if (!sps->frame_mbs_only_flag) ctx->bottom_field_flag = h.start.bottom_field_flag;
    // 0 is a frame, 1 a top field, 2 a bottom field.
    ctx->structure = h.start.field_pic_flag ? (h.start.bottom_field_flag ? 2 : 1) : 0;
    ctx->mbaff_frame_flag = sps->mb_adaptive_frame_field_flag && !ctx->field_pic_flag ? 1u : 0u;
    if (ctx->idr_pic_flag) ctx->idr_pic_id = h.start.idr_pic_id;
    ReadRedundantPicCnt(rd, sets, &h);
    if (pps->redundant_pic_cnt_present_flag) ctx->redundant_pic_cnt = h.redundant_pic_cnt;

    if (ReadSliceHeaderRest(rd, sets, kSoftwareSlicePolicy, &h) != 0) {
        if (h.refusal == kRefusedCabacInitIdc) ctx->cabac_init_idc = 0;
        return -1;
    }
    const int32_t kind = ctx->slice_kind;
    if (kind == kSliceB) ctx->direct_spatial_mv_pred_flag = h.direct_spatial_mv_pred_flag;
    ctx->num_ref_idx_active[0] = int32_t(h.num_ref_idx_active[0]);
    ctx->num_ref_idx_active[1] = int32_t(h.num_ref_idx_active[1]);
    // Can be 1 without a weight table in the header: weighted_bipred_idc 2 derives its weights
    // from picture order counts.
    ctx->weighted_pred_active =
        (pps->weighted_pred_flag && kind == kSliceP) || (pps->weighted_bipred_idc > 0 && kind == kSliceB) ? 1u : 0u;
    if (h.pred_weight_table_present) {
        if (!ctx->pred_weights || !ctx->pred_offsets) return -1;
        SetPredWeights(ctx, h);
    }
    if (ctx->nal_ref_idc != 0) {
        ctx->no_output_of_prior_pics_flag = h.marking.no_output_of_prior_pics_flag;
        ctx->long_term_reference_flag = h.marking.long_term_reference_flag;
        ctx->adaptive_ref_pic_marking_mode_flag = h.marking.adaptive_ref_pic_marking_mode_flag;
    }
    ctx->cabac_init_idc = h.cabac_init_idc;
    ctx->qp = h.slice_qp;
    // Keeps the slice's starting QP beside ctx->qp, which InitMbRecord copies into each macroblock
    // record.
    sh->slice_qp = h.slice_qp;
    // The decoder option overrides the stream; 1 turns deblocking off for the whole slice.
    sh->disable_deblocking_filter_idc =
        options.loop_filter_off.load(std::memory_order_relaxed) != 0 ? 1u : h.disable_deblocking_filter_idc;
    sh->filter_offset_a = 2 * h.slice_alpha_c0_offset_div2;
    sh->filter_offset_b = 2 * h.slice_beta_offset_div2;

    uint32_t cycle_changed = 0;
    if (h.slice_group_change_cycle_present) {
        // The slice group map depends on this cycle but is only rebuilt when param_sets_changed is
        // set, so a new value must be reported.
        if (h.slice_group_change_cycle != ctx->slice_group_change_cycle) cycle_changed = 1;
        ctx->slice_group_change_cycle = h.slice_group_change_cycle;
    }

    // A field has half the frame's macroblock rows: 68 rows become 34, and at 120 columns
    // pic_size_in_mbs is 4080. AdvanceMacroblock ends the picture at that count, while
    // frame_size_in_mbs stays 8160.
    ctx->pic_height_in_mbs = ctx->frame_height_in_mbs / (1 + ctx->field_pic_flag);
    ctx->pic_size_in_mbs = ctx->pic_height_in_mbs * ctx->pic_width_in_mbs;
    ctx->frame_size_in_mbs = ctx->frame_height_in_mbs * ctx->pic_width_in_mbs;
    // Updated only here, after the last refusal, so a failed header leaves the earlier value for
    // the next comparison.
    ctx->prev_field_pic_flag = ctx->field_pic_flag;
    return (ctx->field_pic_flag != old_field || cycle_changed) ? 1 : 0;
}
