// Syntax-level descriptions of SPS and PPS units and their writers, for fixtures that
// need parameter sets (parsers, slice headers, whole small streams). Every field is the
// syntax element of H.264 clause 7.3.2.1 / 7.3.2.2 as written, nothing derived.
#pragma once

#include <cstdint>
#include <vector>

struct ScalingListSyntax {
    bool present = false;
    std::vector<int32_t> delta_scale;  // as many deltas as written (up to a 0 nextScale)
};

struct SpsSyntax {
    uint32_t profile_idc = 100;
    uint32_t constraint_flags = 0;  // constraint_set0..5 in bits 5..0
    uint32_t reserved_zero_2bits = 0;
    uint32_t level_idc = 40;
    uint32_t seq_parameter_set_id = 0;
    // High profiles (100, 110, 122, 244, 44, 83, 86, 118, 128, ...):
    uint32_t chroma_format_idc = 1;
    uint32_t separate_colour_plane_flag = 0;  // written when chroma_format_idc is 3
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    uint32_t qpprime_y_zero_transform_bypass_flag = 0;
    bool seq_scaling_matrix_present_flag = false;
    ScalingListSyntax lists[12];
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 2;
    uint32_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    std::vector<int32_t> offset_for_ref_frame;  // its size is the cycle length...
    int64_t cycle_length_override = -1;         // ...unless this is >= 0 (written as is)
    uint32_t max_num_ref_frames = 1;
    uint32_t gaps_in_frame_num_value_allowed_flag = 0;
    uint32_t pic_width_in_mbs_minus1 = 10;
    uint32_t pic_height_in_map_units_minus1 = 8;
    uint32_t frame_mbs_only_flag = 1;
    uint32_t mb_adaptive_frame_field_flag = 0;
    uint32_t direct_8x8_inference_flag = 1;
    uint32_t frame_cropping_flag = 0;
    uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    uint32_t vui_parameters_present_flag = 0;
    // VUI (written when present): only what the parsers look at, the rest zero flags.
    uint32_t aspect_ratio_info_present_flag = 0;
    uint32_t aspect_ratio_idc = 0;
    uint32_t sar_width = 0, sar_height = 0;
    uint32_t video_signal_type_present_flag = 0;
    uint32_t video_format = 5;
    uint32_t video_full_range_flag = 0;
    uint32_t timing_info_present_flag = 0;
    uint32_t num_units_in_tick = 0, time_scale = 0;
    uint32_t nal_hrd_parameters_present_flag = 0;
    std::vector<uint32_t> nal_hrd_bit_rate_value_minus1;  // one per CPB
    uint32_t nal_hrd_initial_cpb_removal_delay_length_minus1 = 23;
    uint32_t bitstream_restriction_flag = 0;
    // Subset SPS, profiles 118 and 128: bit_equal_to_one and the view part of
    // seq_parameter_set_mvc_extension().
    bool write_mvc_extension = false;
    uint32_t bit_equal_to_one = 1;
    std::vector<uint32_t> view_id = {0, 1};  // num_views_minus1 + 1 entries
    std::vector<uint32_t> anchor_refs_l0 = {0}, anchor_refs_l1 = {};
    std::vector<uint32_t> non_anchor_refs_l0 = {0}, non_anchor_refs_l1 = {};
};

struct PpsSyntax {
    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t entropy_coding_mode_flag = 1;
    uint32_t bottom_field_pic_order_in_frame_present_flag = 0;
    uint32_t num_slice_groups_minus1 = 0;
    uint32_t slice_group_map_type = 0;
    std::vector<uint32_t> run_length_minus1;
    std::vector<uint32_t> top_left, bottom_right;
    uint32_t slice_group_change_direction_flag = 0;
    uint32_t slice_group_change_rate_minus1 = 0;
    uint32_t pic_size_in_map_units_minus1 = 0;
    std::vector<uint32_t> slice_group_id;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    uint32_t weighted_pred_flag = 0;
    uint32_t weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0;
    int32_t pic_init_qs_minus26 = 0;
    int32_t chroma_qp_index_offset = 0;
    uint32_t deblocking_filter_control_present_flag = 1;
    uint32_t constrained_intra_pred_flag = 0;
    uint32_t redundant_pic_cnt_present_flag = 0;
    bool write_tail = false;  // transform_8x8_mode_flag and what follows
    uint32_t transform_8x8_mode_flag = 0;
    bool pic_scaling_matrix_present_flag = false;
    ScalingListSyntax lists[8];
    int32_t second_chroma_qp_index_offset = 0;
};

// The RBSP (trailing bits included) of the unit, without its NAL header byte.
std::vector<uint8_t> WriteSps(const SpsSyntax& s);
std::vector<uint8_t> WritePps(const PpsSyntax& p);

// The NAL unit as the decoder's NAL reader leaves it: header byte, then the RBSP
// (no emulation prevention).
std::vector<uint8_t> SpsUnit(const SpsSyntax& s, uint8_t nal_unit_type = 7);
std::vector<uint8_t> PpsUnit(const PpsSyntax& p);
