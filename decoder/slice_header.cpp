// The worker's parse of a slice header (clause 7.3.3) into its context and record.
#include "decoder/slice_header.h"

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/parse_observer.h"
#include "decoder/slice_data.h"

namespace {

using EG = ExpGolomb_Parser;

// One ref_pic_list_modification() list into the record's entries.
void ReadModification(StreamReader* rd, uint32_t* flag, uint32_t* idc, uint32_t* abs_diff, uint32_t* long_term) {
    *flag = EG::ReadBit(rd);
    if (!*flag) return;
    for (uint32_t i = 0; i < kMaxModificationOps; ++i) {
        const uint32_t v = EG::ReadUe(rd);
        idc[i] = v;
        if (v == 3 || v >= 6) break;
        if (v == 2)
            long_term[i] = EG::ReadUe(rd);
        else
            abs_diff[i] = EG::ReadUe(rd);
        if (EG::Overrun(rd)) {
            idc[i] = 3;
            break;
        }
    }
}

// The bit length of v (the number of halvings that bring it to 0).
uint32_t BitLength(uint32_t v) {
    uint32_t n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

int ParsePredWeightTable(DecoderThreadContext* ctx) {
    StreamReader* rd = ctx->slice_header->reader;
    // A monochrome sequence has no chroma syntax; its chroma words stay at the defaults.
    const bool chroma = ctx->chroma_format_idc != 0;
    const uint32_t luma_denom = EG::ReadUe(rd);
    const uint32_t chroma_denom = chroma ? EG::ReadUe(rd) : 0;
    // The denominators become shift counts and the weights multipliers: values outside
    // H.264's ranges refuse the slice.
    if (luma_denom > 7 || chroma_denom > 7) return -1;
    ctx->luma_log2_weight_denom = luma_denom;
    ctx->chroma_log2_weight_denom = chroma_denom;
    ctx->luma_weight_round = luma_denom ? 1 << (luma_denom - 1) : 0;
    ctx->chroma_weight_round = chroma_denom ? 1 << (chroma_denom - 1) : 0;
    if (!ctx->pred_weights || !ctx->pred_offsets) return -1;
    const int lists = ctx->slice_kind == kSliceB && ctx->num_ref_idx_active[1] > 0 ? 2 : 1;
    for (int l = 0; l < lists; ++l) {
        for (int32_t i = 0; i < ctx->num_ref_idx_active[l]; ++i) {
            int32_t* w = ctx->pred_weights[l][i];
            int32_t* o = ctx->pred_offsets[l][i];
            if (EG::ReadBit(rd)) {
                w[0] = EG::ReadSe(rd);
                o[0] = EG::ReadSe(rd);
                if (!InRange(w[0], -128, 127) || !InRange(o[0], -128, 127)) return -1;
            } else {
                w[0] = 1 << luma_denom;
                o[0] = 0;
            }
            if (chroma && EG::ReadBit(rd)) {
                for (int c = 1; c <= 2; ++c) {
                    w[c] = EG::ReadSe(rd);
                    o[c] = EG::ReadSe(rd);
                    if (!InRange(w[c], -128, 127) || !InRange(o[c], -128, 127)) return -1;
                }
            } else {
                w[1] = w[2] = 1 << chroma_denom;
                o[1] = o[2] = 0;
            }
            if (EG::Overrun(rd)) return -1;
        }
    }
    return 0;
}

int32_t H264Decoder::DecodeSlice(DecoderThreadContext* ctx, int first_slice) {
    if (ParseSliceHeaderStart(ctx) < 0) return -1;
    const int32_t act = ApplySliceParameterSets(ctx, ctx->slice_header->pic_parameter_set_id);
    if (act < 0) return -1;
    ctx->param_sets_changed = uint32_t(act);
    const int32_t rest = ParseSliceHeaderRest(ctx);
    if (rest < 0) return -1;
    ctx->param_sets_changed |= uint32_t(rest);
    if (parse_observer) parse_observer->SliceHeaderRead(*this, *ctx);
    return DecodeSliceData(this, ctx, first_slice);
}

int32_t H264Decoder::ParseSliceHeaderStart(DecoderThreadContext* ctx) {
    SliceHeaderRecord* sh = ctx->slice_header;
    StreamReader* rd = sh->reader;
    EG::InitReader(rd);
    SliceStartKeys ids{};
    ReadSliceHeaderIds(rd, &ids);
    if (ids.first_mb_in_slice > 0x7FFFFFFFu) return -1;
    sh->first_mb_in_slice = int32_t(ids.first_mb_in_slice);
    uint32_t slice_type = ids.slice_type;
    if (slice_type > 4) slice_type -= 5;
    if (slice_type > 2) return -1;
    ctx->slice_kind = int32_t(slice_type);
    if (slice_type == kSliceB || ctx->picture_kind == kSliceB)
        ctx->picture_kind = kSliceB;
    else if (int32_t(slice_type) < ctx->picture_kind)
        ctx->picture_kind = int32_t(slice_type);
    const uint32_t pps_id = ids.pic_parameter_set_id;
    if (pps_id >= kMaxPpsCount) return -1;
    sh->pic_parameter_set_id = pps_id;
    return EG::Overrun(rd) ? -1 : 0;
}

int32_t H264Decoder::ParseSliceHeaderRest(DecoderThreadContext* ctx) {
    SliceHeaderRecord* sh = ctx->slice_header;
    StreamReader* rd = sh->reader;
    const SpsRecord* sps = active_sps;
    const PpsRecord* pps = ctx->active_pps;
    if (!sps || !pps) return -1;
    const uint32_t old_field = ctx->prev_field_pic_flag;
    const int32_t kind = ctx->slice_kind;

    // frame_num to the order-count fields: the order count is the calling thread's.
    SliceStartKeys keys{};
    keys.idr = ctx->idr_pic_flag ? 1 : 0;
    ReadSliceStartFields(rd, SliceKeysOf(*sps), SliceKeysOf(*pps), &keys);
    ctx->frame_num = keys.frame_num;
    ctx->field_pic_flag = keys.field_pic_flag;
    if (!sps->frame_mbs_only_flag) ctx->bottom_field_flag = keys.bottom_field_flag;
    ctx->structure = keys.field_pic_flag ? (keys.bottom_field_flag ? 2 : 1) : 0;
    ctx->mbaff_frame_flag = sps->mb_adaptive_frame_field_flag && !ctx->field_pic_flag ? 1u : 0u;
    if (ctx->idr_pic_flag) ctx->idr_pic_id = keys.idr_pic_id;
    if (pps->redundant_pic_cnt_present_flag) ctx->redundant_pic_cnt = EG::ReadUe(rd);
    if (kind == kSliceB) ctx->direct_spatial_mv_pred_flag = EG::ReadBit(rd);

    ctx->num_ref_idx_active[0] = int32_t(ctx->num_ref_idx_l0_default_minus1) + 1;
    if (kind != kSliceI) {
        ctx->num_ref_idx_active[1] = int32_t(ctx->num_ref_idx_l1_default_minus1) + 1;
        if (EG::ReadBit(rd)) {
            const uint32_t l0 = EG::ReadUe(rd);
            if (l0 > 31) return -1;
            ctx->num_ref_idx_active[0] = int32_t(l0) + 1;
            if (kind == kSliceB) {
                const uint32_t l1 = EG::ReadUe(rd);
                if (l1 > 31) return -1;
                ctx->num_ref_idx_active[1] = int32_t(l1) + 1;
            }
        }
    }
    if (kind != kSliceB) ctx->num_ref_idx_active[1] = 0;
    // Defaults can come from a PPS with values past the lists' room.
    if (ctx->num_ref_idx_active[0] > 32 || ctx->num_ref_idx_active[1] > 32) return -1;

    sh->modification_flag_l0 = sh->modification_flag_l1 = 0;
    sh->modification_idc_l0[0] = sh->modification_idc_l1[0] = 3;
    if (kind != kSliceI)
        ReadModification(rd, &sh->modification_flag_l0, sh->modification_idc_l0, sh->abs_diff_l0,
                         sh->long_term_pic_num_l0);
    if (kind == kSliceB)
        ReadModification(rd, &sh->modification_flag_l1, sh->modification_idc_l1, sh->abs_diff_l1,
                         sh->long_term_pic_num_l1);

    ctx->weighted_pred_active =
        (pps->weighted_pred_flag && kind == kSliceP) || (pps->weighted_bipred_idc > 0 && kind == kSliceB) ? 1u : 0u;
    if ((pps->weighted_pred_flag && kind == kSliceP) || (pps->weighted_bipred_idc == 1 && kind == kSliceB)) {
        if (ParsePredWeightTable(ctx) < 0) return -1;
    }

    if (ctx->nal_ref_idc != 0) {
        ctx->mmco_op[0] = 0;
        if (ctx->idr_pic_flag) {
            ctx->no_output_of_prior_pics_flag = EG::ReadBit(rd);
            ctx->long_term_reference_flag = EG::ReadBit(rd);
        } else {
            ctx->adaptive_ref_pic_marking_mode_flag = EG::ReadBit(rd);
            if (ctx->adaptive_ref_pic_marking_mode_flag) {
                for (uint32_t i = 0; i < kMaxModificationOps; ++i) {
                    uint32_t op = EG::ReadUe(rd);
                    if (op > 6) op = 0;
                    ctx->mmco_op[i] = op;
                    if (op == 0) break;
                    if (op == 3) {
                        const uint32_t diff = EG::ReadUe(rd);
                        ctx->mmco_arg[i] = PackMmco3Arg(diff, EG::ReadUe(rd));
                    } else if (op != 5) {
                        ctx->mmco_arg[i] = EG::ReadUe(rd);
                    }
                    if (EG::Overrun(rd)) return -1;
                }
            }
        }
    }

    if (pps->entropy_coding_mode_flag && kind != kSliceI) {
        const uint32_t idc = EG::ReadUe(rd);
        // The CABAC initialisation tables have columns 0 to 2 only.
        if (idc > 2) {
            ctx->cabac_init_idc = 0;
            return -1;
        }
        ctx->cabac_init_idc = idc;
    } else {
        ctx->cabac_init_idc = 0;
    }

    const int64_t qp = 26 + int64_t(ctx->pic_init_qp_minus26) + EG::ReadSe(rd);
    if (qp < 0 || qp > 51) return -1;
    ctx->qp = int32_t(qp);
    sh->slice_qp = int32_t(qp);

    if (pps->deblocking_filter_control_present_flag) {
        sh->disable_deblocking_filter_idc = EG::ReadUe(rd);
        if (sh->disable_deblocking_filter_idc != 1) {
            // slice_alpha_c0_offset_div2 and slice_beta_offset_div2 lie in -6..6; they
            // index the deblocking tables.
            const int32_t a = EG::ReadSe(rd);
            const int32_t b = EG::ReadSe(rd);
            if (!InRange(a, -6, 6) || !InRange(b, -6, 6)) return -1;
            sh->filter_offset_a = 2 * a;
            sh->filter_offset_b = 2 * b;
        } else {
            sh->filter_offset_a = sh->filter_offset_b = 0;
        }
    } else {
        sh->disable_deblocking_filter_idc = 0;
        sh->filter_offset_a = sh->filter_offset_b = 0;
    }

    uint32_t cycle_changed = 0;
    if (pps->num_slice_groups_minus1 > 0 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5) {
        const uint32_t units = (sps->pic_width_in_mbs_minus1 + 1) * (sps->pic_height_in_map_units_minus1 + 1);
        const uint32_t rate = pps->slice_group_change_rate_minus1 + 1;
        const uint32_t bits = BitLength((units + rate - 1) / rate);
        const uint32_t cycle = EG::ReadBitsLong(bits, rd);
        if (cycle != ctx->slice_group_change_cycle) cycle_changed = 1;
        ctx->slice_group_change_cycle = cycle;
    }

    ctx->pic_height_in_mbs = ctx->frame_height_in_mbs / (1 + ctx->field_pic_flag);
    ctx->pic_size_in_mbs = ctx->pic_height_in_mbs * ctx->pic_width_in_mbs;
    ctx->frame_size_in_mbs = ctx->frame_height_in_mbs * ctx->pic_width_in_mbs;
    ctx->prev_field_pic_flag = ctx->field_pic_flag;
    if (EG::Overrun(rd)) return -1;
    return (ctx->field_pic_flag != old_field || cycle_changed) ? 1 : 0;
}
