/*
 * Turns the SPS and PPS descriptions into bits, field by field in the order of the H.264 syntax.
 * Presence flags and type fields in the description decide which optional parts are written, and
 * values go out without being checked against each other, so a test can describe units that a
 * parser has to reject. WriteSps and WritePps give the RBSP, and SpsUnit and PpsUnit put the NAL
 * header byte in front.
 */
#include "support/param_set_writer.h"

#include "support/bit_writer.h"

namespace {

// Profiles whose SPS carries chroma format, bit depths and scaling lists. For other profiles those
// fields of SpsSyntax are ignored, even when set.
bool HighProfile(uint32_t p) {
    switch (p) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// Writes a present flag per list, then its deltas exactly as given. A parser stops reading deltas
// once nextScale becomes 0, so the caller must end the vector there or the following fields shift.
void WriteLists(BitWriter& w, const ScalingListSyntax* lists, int count) {
    for (int i = 0; i < count; ++i) {
        w.Bit(lists[i].present);
        if (lists[i].present)
            for (int32_t d : lists[i].delta_scale) w.Se(d);
    }
}

void WriteHrd(BitWriter& w, const SpsSyntax& s) {
    // The count is coded minus one and cannot express zero CPBs, so an empty rate vector still
    // writes one CPB, with rate value 0.
    size_t n = s.nal_hrd_bit_rate_value_minus1.empty() ? 1 : s.nal_hrd_bit_rate_value_minus1.size();
    w.Ue(n - 1).U(4, 0).U(4, 0);
    for (size_t i = 0; i < n; ++i) {
        w.Ue(s.nal_hrd_bit_rate_value_minus1.empty() ? 0 : s.nal_hrd_bit_rate_value_minus1[i]);
        w.Ue(1000).Bit(false);  // cpb_size_value_minus1, cbr_flag
    }
    // Lengths of the initial removal delay, removal delay and output delay, each minus one, then
    // time_offset_length.
    w.U(5, s.nal_hrd_initial_cpb_removal_delay_length_minus1).U(5, 23).U(5, 23).U(5, 24);
}

}  // namespace

std::vector<uint8_t> WriteSps(const SpsSyntax& s) {
    BitWriter w;
    w.U(8, s.profile_idc).U(6, s.constraint_flags).U(2, s.reserved_zero_2bits).U(8, s.level_idc);
    w.Ue(s.seq_parameter_set_id);
    if (HighProfile(s.profile_idc)) {
        w.Ue(s.chroma_format_idc);
        if (s.chroma_format_idc == 3) w.Bit(s.separate_colour_plane_flag);
        w.Ue(s.bit_depth_luma_minus8).Ue(s.bit_depth_chroma_minus8);
        w.Bit(s.qpprime_y_zero_transform_bypass_flag).Bit(s.seq_scaling_matrix_present_flag);
        // 4:4:4 has twelve lists, since Cb and Cr get 8x8 lists of their own; the other formats
        // have eight.
        if (s.seq_scaling_matrix_present_flag) WriteLists(w, s.lists, s.chroma_format_idc != 3 ? 8 : 12);
    }
    w.Ue(s.log2_max_frame_num_minus4).Ue(s.pic_order_cnt_type);
    // Type 2 adds no fields: output order follows from frame_num.
    if (s.pic_order_cnt_type == 0) {
        w.Ue(s.log2_max_pic_order_cnt_lsb_minus4);
    } else if (s.pic_order_cnt_type == 1) {
        w.Bit(s.delta_pic_order_always_zero_flag).Se(s.offset_for_non_ref_pic);
        w.Se(s.offset_for_top_to_bottom_field);
        // The override changes only the count, not the offsets after it: 300 with an empty vector
        // announces 300 offsets and writes none.
        w.Ue(s.cycle_length_override >= 0 ? uint64_t(s.cycle_length_override)
                                          : s.offset_for_ref_frame.size());
        for (int32_t o : s.offset_for_ref_frame) w.Se(o);
    }
    w.Ue(s.max_num_ref_frames).Bit(s.gaps_in_frame_num_value_allowed_flag);
    w.Ue(s.pic_width_in_mbs_minus1).Ue(s.pic_height_in_map_units_minus1);
    w.Bit(s.frame_mbs_only_flag);
    if (!s.frame_mbs_only_flag) w.Bit(s.mb_adaptive_frame_field_flag);
    w.Bit(s.direct_8x8_inference_flag).Bit(s.frame_cropping_flag);
    if (s.frame_cropping_flag)
        for (uint32_t c : s.crop) w.Ue(c);
    w.Bit(s.vui_parameters_present_flag);
    if (s.vui_parameters_present_flag) {
        w.Bit(s.aspect_ratio_info_present_flag);
        if (s.aspect_ratio_info_present_flag) {
            w.U(8, s.aspect_ratio_idc);
            // 255 is Extended_SAR, the one value followed by an explicit width and height.
            if (s.aspect_ratio_idc == 255) w.U(16, s.sar_width).U(16, s.sar_height);
        }
        w.Bit(false);  // overscan_info_present_flag
        w.Bit(s.video_signal_type_present_flag);
        if (s.video_signal_type_present_flag)
            w.U(3, s.video_format).Bit(s.video_full_range_flag).Bit(false);  // no colour description
        w.Bit(false);                                                        // chroma_loc_info_present_flag
        w.Bit(s.timing_info_present_flag);
        // The last bit is fixed_frame_rate_flag.
        if (s.timing_info_present_flag) w.U(32, s.num_units_in_tick).U(32, s.time_scale).Bit(true);
        w.Bit(s.nal_hrd_parameters_present_flag);
        if (s.nal_hrd_parameters_present_flag) WriteHrd(w, s);
        w.Bit(false);                                         // vcl_hrd_parameters_present_flag
        if (s.nal_hrd_parameters_present_flag) w.Bit(false);  // low_delay_hrd_flag
        w.Bit(false);                                         // pic_struct_present_flag
        w.Bit(s.bitstream_restriction_flag);
        // Vectors may cross picture edges; then come the byte and bit limits, the two vector
        // length limits, 2 reorder frames and 4 frames of buffering.
        if (s.bitstream_restriction_flag) w.Bit(true).Ue(2).Ue(1).Ue(16).Ue(16).Ue(2).Ue(4);
    }
    if (s.write_mvc_extension) {
        w.U(1, s.bit_equal_to_one);
        // view_id needs at least one entry, because the count is written minus one.
        w.Ue(s.view_id.size() - 1);
        for (uint32_t v : s.view_id) w.Ue(v);
        // Starts at 1 because the base view has no inter-view references. Each further view gets
        // the same lists, and the anchor lists of all views come before the non-anchor ones.
        for (size_t i = 1; i < s.view_id.size(); ++i) {
            w.Ue(s.anchor_refs_l0.size());
            for (uint32_t v : s.anchor_refs_l0) w.Ue(v);
            w.Ue(s.anchor_refs_l1.size());
            for (uint32_t v : s.anchor_refs_l1) w.Ue(v);
        }
        for (size_t i = 1; i < s.view_id.size(); ++i) {
            w.Ue(s.non_anchor_refs_l0.size());
            for (uint32_t v : s.non_anchor_refs_l0) w.Ue(v);
            w.Ue(s.non_anchor_refs_l1.size());
            for (uint32_t v : s.non_anchor_refs_l1) w.Ue(v);
        }
        // One level value for one operation point of the base view.
        w.Ue(0).U(8, s.level_idc).Ue(0).U(3, 0).Ue(0).Ue(0).Ue(0);
        w.Bit(false).Bit(false);  // mvc_vui_parameters_present_flag, additional_extension2
    }
    w.Trailing();
    return w.bytes();
}

std::vector<uint8_t> WritePps(const PpsSyntax& p) {
    BitWriter w;
    w.Ue(p.pic_parameter_set_id).Ue(p.seq_parameter_set_id).Bit(p.entropy_coding_mode_flag);
    w.Bit(p.bottom_field_pic_order_in_frame_present_flag).Ue(p.num_slice_groups_minus1);
    if (p.num_slice_groups_minus1 > 0) {
        w.Ue(p.slice_group_map_type);
        switch (p.slice_group_map_type) {
        case 0:
            for (uint32_t r : p.run_length_minus1) w.Ue(r);
            break;
        case 2:
            // top_left sets the number of rectangles, so bottom_right must be at least as long.
            for (size_t i = 0; i < p.top_left.size(); ++i) w.Ue(p.top_left[i]).Ue(p.bottom_right[i]);
            break;
        case 3:
        case 4:
        case 5:
            w.Bit(p.slice_group_change_direction_flag).Ue(p.slice_group_change_rate_minus1);
            break;
        case 6: {
            w.Ue(p.pic_size_in_map_units_minus1);
            uint32_t n = p.num_slice_groups_minus1 + 1;
            // Ceil(Log2(n)) bits for up to 8 groups: 2 groups take 1 bit, 3 or 4 take 2, and 5 to
            // 8 take 3.
            uint32_t bits = n > 4 ? 3 : n > 2 ? 2
                                              : 1;
            for (uint32_t id : p.slice_group_id) w.U(bits, id);
            break;
        }
        default:
            break;
        }
    }
    w.Ue(p.num_ref_idx_l0_default_active_minus1).Ue(p.num_ref_idx_l1_default_active_minus1);
    w.Bit(p.weighted_pred_flag).U(2, p.weighted_bipred_idc);
    w.Se(p.pic_init_qp_minus26).Se(p.pic_init_qs_minus26).Se(p.chroma_qp_index_offset);
    w.Bit(p.deblocking_filter_control_present_flag).Bit(p.constrained_intra_pred_flag);
    w.Bit(p.redundant_pic_cnt_present_flag);
    // Without the tail the RBSP ends here, and a parser infers the missing fields from finding no
    // more data.
    if (p.write_tail) {
        w.Bit(p.transform_8x8_mode_flag).Bit(p.pic_scaling_matrix_present_flag);
        // Six 4x4 lists, plus two 8x8 lists when the 8x8 transform is on: 6 + 2 * 1 = 8.
        if (p.pic_scaling_matrix_present_flag) WriteLists(w, p.lists, 6 + 2 * int(p.transform_8x8_mode_flag));
        w.Se(p.second_chroma_qp_index_offset);
    }
    w.Trailing();
    return w.bytes();
}

std::vector<uint8_t> SpsUnit(const SpsSyntax& s, uint8_t nal_unit_type) {
    // 0x60 is nal_ref_idc 3 with the type bits clear, so type 7 gives 0x67.
    std::vector<uint8_t> out{uint8_t(0x60 | nal_unit_type)};
    std::vector<uint8_t> rbsp = WriteSps(s);
    out.insert(out.end(), rbsp.begin(), rbsp.end());
    return out;
}

std::vector<uint8_t> PpsUnit(const PpsSyntax& p) {
    std::vector<uint8_t> out{0x68};
    std::vector<uint8_t> rbsp = WritePps(p);
    out.insert(out.end(), rbsp.begin(), rbsp.end());
    return out;
}
