// Annex B parameter-set and slice units for front-end fixtures: an SPS with the fields
// the front end reads, a PPS, and slice units with the header fields that tell one
// picture from the next.
#pragma once

#include <cstdint>
#include <vector>

struct SpsFields {
    uint32_t profile_idc = 77;
    uint32_t constraint_flags = 0;
    uint32_t level_idc = 30;
    uint32_t id = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t pic_order_cnt_type = 2;
    uint32_t poc_cycle = 0;  // num_ref_frames_in_pic_order_cnt_cycle (poc type 1)
    uint32_t max_num_ref_frames = 1;
    uint32_t gaps = 0;
    uint32_t width_mbs_minus1 = 10;
    uint32_t height_map_units_minus1 = 8;
    uint32_t frame_mbs_only = 1;
    bool crop = false;
    uint32_t crop_offsets[4] = {};  // left, right, top, bottom
    bool vui = false;
    bool aspect_present = false;
    uint32_t aspect_ratio_idc = 0;
    uint32_t sar_width = 0, sar_height = 0;  // aspect_ratio_idc 255
    bool video_signal_present = false;
    uint32_t video_full_range = 0;
    bool scaling_matrix = false;  // profiles 100+: every list present, flat deltas
    uint8_t nal_unit_type = 7;    // 15: a subset SPS
    uint32_t padding_bytes = 0;   // bytes after the fields the front end reads
};

std::vector<uint8_t> SpsUnit(const SpsFields& f);
// A PPS with CAVLC, one slice group (or num_slice_groups_minus1 groups of type 2 with
// no rectangles), no weighting; padding_bits zero bits added before the stop bit.
std::vector<uint8_t> PpsUnit(uint32_t pps_id, uint32_t sps_id, uint32_t slice_groups_minus1 = 0,
                             uint32_t padding_bits = 0);
// A slice of a picture of the fixtures' SPS (poc type 2, 4-bit frame_num).
std::vector<uint8_t> SliceUnit(uint8_t header, uint32_t first_mb, uint32_t slice_type, uint32_t pps_id,
                               uint32_t frame_num, uint32_t idr_pic_id = 0);
