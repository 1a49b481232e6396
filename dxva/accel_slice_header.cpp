/*
 * Supplies the refusal rules for the shared slice header reader and converts what it parsed.
 * MarkingOf copies the marking syntax for the frame manager, and FillSliceHeaderRecord fills the
 * accelerator's record except for its reference lists. SliceDataBitOffset works apart from these,
 * on the header's length and the escaped bytes. None of the functions keeps state between calls.
 */
#include "dxva/accel_slice_header.h"

#include <algorithm>

SliceHeaderPolicy AccelSliceHeaderPolicy(bool picture_parallel) {
    SliceHeaderPolicy p{};
    p.through_marking = false;
    p.max_ref_idx_active_frame = 16;
    p.max_ref_idx_active_field = 32;
    p.ref_idx_result = -1;
    p.max_modification_idc = picture_parallel ? 3 : 5;
    p.modification_idc_result = kHdrModification;
    p.long_list_result = -1;
    p.weight_denom_result = -1;
    p.weight_range_result = 0;
    p.marking_op_result = kHdrMarking;
    p.cabac_init_idc_result = 0;
    p.qp_result = 0;
    p.filter_offset_result = 0;
    p.cut_result = 1;
    p.slice_type_result = 13;
    p.parameter_set_result = 1;
    return p;
}

PictureMarking MarkingOf(const SliceHeaderSyntax& h, uint32_t idr, uint32_t nal_ref_idc) {
    PictureMarking m{};
    m.idr = idr;
    m.nal_ref_idc = nal_ref_idc;
    m.no_output_of_prior_pics_flag = h.marking.no_output_of_prior_pics_flag;
    m.long_term_reference_flag = h.marking.long_term_reference_flag;
    m.adaptive_ref_pic_marking_mode_flag = h.marking.adaptive_ref_pic_marking_mode_flag;
    // The clamp bounds the copy loop below to the array in PictureMarking.
    m.op_count = std::min<uint32_t>(h.marking.count, kMaxMarkingOps);
    for (uint32_t i = 0; i < m.op_count; ++i) m.ops[i] = h.marking.ops[i];
    return m;
}

// With neither explicit nor implicit weighting, the denominators and weights in r keep their
// earlier contents, so readers must test the two flags first.
void FillSliceHeaderRecord(const SliceHeaderSyntax& h, const PpsRecord& pps, AccelSliceHeaderRecord* r) {
    const uint32_t kind = h.slice_type_kind;
    r->coded_slice_type = uint8_t(h.start.slice_type);
    r->slice_type = int8_t(kind);
    r->first_mb_in_slice = h.start.first_mb_in_slice;
    r->explicit_weights = h.pred_weight_table_present ? 1 : 0;
    r->implicit_weights = kind == kSliceTypeB && pps.weighted_bipred_idc == 2 ? 1 : 0;
    if (r->explicit_weights) {
        r->luma_log2_weight_denom = uint8_t(h.weights.luma_log2_weight_denom);
        r->chroma_log2_weight_denom = uint8_t(h.weights.chroma_log2_weight_denom);
        for (uint32_t x = 0; x < 2; ++x)
            for (uint32_t j = 0; j < kMaxListEntries; ++j) {
                // Six values per entry: luma weight and offset, then a pair for each chroma plane.
                // The second plane (c = 1) lands in w[4] and w[5].
                int16_t* w = r->weights[x][j];
                w[0] = int16_t(h.weights.luma_weight[x][j]);
                w[1] = int16_t(h.weights.luma_offset[x][j]);
                for (uint32_t c = 0; c < 2; ++c) {
                    w[2 + 2 * c] = int16_t(h.weights.chroma_weight[x][j][c]);
                    w[3 + 2 * c] = int16_t(h.weights.chroma_offset[x][j][c]);
                }
            }
    } else if (r->implicit_weights) {
        // Implicit weights are scaled to a sum of 64, which goes with a denominator exponent of 5;
        // equal weighting is 32 and 32.
        r->luma_log2_weight_denom = r->chroma_log2_weight_denom = 5;
    }
    const bool lists = kind != kSliceTypeI && kind != kSliceTypeSI;
    // Counts are zeroed for lists the slice type does not use, whatever the parsed header holds: a
    // P slice keeps the first count and gets 0 for the second.
    r->num_ref_idx_active[0] = lists ? h.num_ref_idx_active[0] : 0;
    r->num_ref_idx_active[1] = kind == kSliceTypeB ? h.num_ref_idx_active[1] : 0;
    r->cabac_init_idc = pps.entropy_coding_mode_flag && kind != kSliceTypeI ? h.cabac_init_idc : 0;
    r->slice_qs_delta = 0;
    r->slice_qp_delta = h.slice_qp_delta;
    r->direct_spatial_mv_pred_flag = kind == kSliceTypeB ? h.direct_spatial_mv_pred_flag : 0;
    if (pps.deblocking_filter_control_present_flag) {
        r->disable_deblocking_filter_idc = uint8_t(h.disable_deblocking_filter_idc);
        // The syntax carries half the offset, so a coded -3 becomes -6.
        r->slice_alpha_offset = int8_t(h.slice_alpha_c0_offset_div2 * 2);
        r->slice_beta_offset = int8_t(h.slice_beta_offset_div2 * 2);
    } else {
        // Without the control syntax the filter stays on, as idc 0 means enabled, with no offsets.
        r->disable_deblocking_filter_idc = 0;
        r->slice_alpha_offset = r->slice_beta_offset = 0;
    }
}

// Example with CABAC: 45 header bits round up to 48, so the plain offset is 80 and six RBSP bytes
// are walked. For the payload 10 00 00 03 01 22 33 the 03 is skipped and adds 8, which gives 88.
uint32_t SliceDataBitOffset(uint32_t header_bits, uint32_t entropy_coding_mode_flag, const uint8_t* escaped_unit,
                            uint32_t escaped_size, bool escaped_count) {
    if (entropy_coding_mode_flag) header_bits = (header_bits + 7) & ~7u;  // cabac_alignment_one_bit
    uint32_t offset = 32 + header_bits;
    // Without an escaped unit to walk, the offset counts RBSP bits alone.
    if (!escaped_count || !escaped_unit) return offset;
    // Walk the escaped payload behind the start code and header byte until as many RBSP
    // bytes as the header reaches have passed, counting the emulation-prevention bytes.
    const uint32_t rbsp_bytes = (header_bits + 7) / 8;
    uint32_t zeros = 0, rbsp = 0;
    for (uint32_t i = 4; i < escaped_size && rbsp < rbsp_bytes; ++i) {
        const uint8_t b = escaped_unit[i];
        if (zeros >= 2 && b == 3) {
            offset += 8;
            // The zero run restarts after a skipped byte, so in 00 00 03 00 00 03 both 03 bytes
            // are counted.
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        ++rbsp;
    }
    return offset;
}
