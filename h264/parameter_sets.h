// Decoded sequence and picture parameter sets.
//
// SpsRecord and PpsRecord are one layout for the software decoder and both accelerated
// decoders, which fill them with parsers of their own and compare whole records byte
// for byte: the fields below are complete and in order, and new fields are only ever
// appended. Every field is a 32-bit word (signed where the syntax element is se(v))
// unless another width is given; a fresh record is all zero.
//
// Scaling lists are held column by column: the coefficient of column x, row y of a 4x4
// block is at index 4x + y, of an 8x8 block at 8x + y.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxSpsCount = 32;   // seq_parameter_set_id 0..31
constexpr uint32_t kMaxPpsCount = 256;  // pic_parameter_set_id 0..255
constexpr uint32_t kMaxSliceGroups = 8;
constexpr uint32_t kMaxPocCycleLength = 255;  // num_ref_frames_in_pic_order_cnt_cycle
constexpr uint32_t kMaxRefFrames = 16;
// Macroblock positions are kept in bytes by the slice-data and syntax layers: a picture
// may be at most this many macroblocks wide and this many (frame) macroblocks tall.
constexpr uint32_t kMaxPicWidthInMbs = 256;
constexpr uint32_t kMaxFrameHeightInMbs = 256;

struct SpsRecord {
    uint32_t valid;        // 1 once the record was decoded without error
    uint32_t profile_idc;  // 66 is stored as 88 when num_ref_frames is above 3
    uint32_t constraint_set0_flag;
    uint32_t constraint_set1_flag;
    uint32_t constraint_set2_flag;
    uint32_t constraint_set3_flag;
    uint32_t level_idc;
    uint32_t seq_parameter_set_id;                  // forced to 0 in two-view (MVC) mode
    uint32_t chroma_format_idc;                     // 1 unless read (profiles 100, 118, 128)
    uint32_t qpprime_y_zero_transform_bypass_flag;  // read, not used for decoding
    uint32_t seq_scaling_matrix_present_flag;
    // Lists 0-5 are 4x4 (Intra Y, Cb, Cr, Inter Y, Cb, Cr), 6-7 are 8x8 (Intra Y, Inter Y).
    uint32_t seq_scaling_list_present_flag[8];
    uint8_t scaling_list_4x4[6][16];
    uint8_t scaling_list_8x8[2][64];
    uint32_t use_default_scaling_matrix_flag[8];  // UseDefaultScalingMatrixFlag per list
    uint32_t bit_depth_luma_minus8;               // read; only 0 is accepted
    uint32_t bit_depth_chroma_minus8;             // read; only 0 is accepted
    uint32_t log2_max_frame_num_minus4;
    uint32_t pic_order_cnt_type;
    uint32_t log2_max_pic_order_cnt_lsb_minus4;      // type 0 only
    uint32_t delta_pic_order_always_zero_flag;       // type 1 only
    int32_t offset_for_non_ref_pic;                  // type 1 only
    int32_t offset_for_top_to_bottom_field;          // type 1 only
    uint32_t num_ref_frames_in_pic_order_cnt_cycle;  // at most kMaxPocCycleLength
    int32_t offset_for_ref_frame[256];
    uint32_t num_ref_frames;  // at most 16
    uint32_t gaps_in_frame_num_value_allowed_flag;
    uint32_t pic_width_in_mbs_minus1;
    uint32_t pic_height_in_map_units_minus1;
    uint32_t frame_mbs_only_flag;
    uint32_t mb_adaptive_frame_field_flag;  // read only when frame_mbs_only_flag is 0
    uint32_t direct_8x8_inference_flag;
    uint32_t frame_cropping_flag;
    uint32_t frame_crop_left_offset;
    uint32_t frame_crop_right_offset;
    uint32_t frame_crop_top_offset;
    uint32_t frame_crop_bottom_offset;
    uint32_t vui_parameters_present_flag;
    // The layout shared with the accelerated decoders holds one word here that no parser
    // writes; it stays 0.
    uint32_t reserved_vui_word;
    uint32_t aspect_ratio_idc;  // 0 unless read
    uint32_t sar_width;         // 1 unless set
    uint32_t sar_height;        // 1 unless set
    // No further field of the VUI is kept.
};

struct PpsRecord {
    uint32_t valid;  // 1 once decoded
    uint32_t pic_parameter_set_id;
    uint32_t seq_parameter_set_id;  // forced to 0 in two-view (MVC) mode
    uint32_t entropy_coding_mode_flag;
    uint32_t transform_8x8_mode_flag;  // 0 unless the optional tail is present
    uint32_t pic_scaling_matrix_present_flag;
    uint32_t pic_scaling_list_present_flag[8];
    uint8_t scaling_list_4x4[6][16];  // column-major positions, as in SpsRecord
    uint8_t scaling_list_8x8[2][64];
    uint32_t use_default_scaling_matrix_flag[8];
    uint32_t bottom_field_pic_order_in_frame_present_flag;
    uint32_t num_slice_groups_minus1;  // 0 to 7
    uint32_t slice_group_map_type;
    uint32_t run_length_minus1[8];               // map type 0
    uint32_t top_left[8];                        // map type 2
    uint32_t bottom_right[8];                    // map type 2
    uint32_t slice_group_change_direction_flag;  // map types 3-5
    uint32_t slice_group_change_rate_minus1;     // map types 3-5
    uint32_t pic_size_in_map_units_minus1;       // map type 6
    // Map type 6: owned array of pic_size_in_map_units_minus1 + 1 slice-group numbers
    // (AlignedAlloc); null otherwise.
    uint8_t* slice_group_id;
    uint32_t num_ref_idx_l0_default_active_minus1;
    uint32_t num_ref_idx_l1_default_active_minus1;
    uint32_t weighted_pred_flag;
    uint32_t weighted_bipred_idc;
    int32_t pic_init_qp_minus26;
    int32_t pic_init_qs_minus26;            // read, not used
    int32_t chroma_qp_index_offset;         // 0 when outside [-56, 56]
    int32_t second_chroma_qp_index_offset;  // chroma_qp_index_offset unless the tail gives
                                            // it; 0 when outside [-56, 56]
    uint32_t deblocking_filter_control_present_flag;
    uint32_t constrained_intra_pred_flag;
    uint32_t redundant_pic_cnt_present_flag;
};

// The two-view words that decoding an SPS reads and writes (held by the decoder object).
struct MvcViewInfo {
    uint32_t mvc_mode;    // in: two-view decoding requested by the host
    uint32_t num_views;   // 2 in two-view mode, else 1
    uint32_t view_id[2];  // defaults 0 and 1
    // Inter-view reference counts of view 1; the base view enters a list of view 1 only
    // when the matching count is above 0.
    uint32_t num_anchor_refs_l0;
    uint32_t num_anchor_refs_l1;
    uint32_t num_non_anchor_refs_l0;
    uint32_t num_non_anchor_refs_l1;
};

// Zeroed, 16-byte-aligned records (null when memory is exhausted). DeletePpsRecord frees
// the record's slice_group_id array first; both accept null.
SpsRecord* NewSpsRecord();
PpsRecord* NewPpsRecord();
void DeleteSpsRecord(SpsRecord* sps);
void DeletePpsRecord(PpsRecord* pps);

// Copies src over dst. dst's own slice_group_id array is freed and, for map type 6, dst
// receives its own copy of src's array. 0, or -1 when the copy cannot be allocated (dst
// then has no array and is not valid).
int CopyPpsRecord(PpsRecord* dst, const PpsRecord* src);
