// What the front end takes of a sequence parameter set: just what it needs to describe
// the pictures to the host, to choose the accelerated decoder class and to find start
// points, read by the shared SPS reader without the software decoder's checks. It reads
// the RBSP bounded by its length: a set that ends early is refused, never read past.
#pragma once

#include <cstdint>

#include "frontend/parameter_set_store.h"

struct SequenceSummary {
    uint32_t profile_idc;
    uint32_t level_idc;
    uint32_t seq_parameter_set_id;
    uint32_t gaps_in_frame_num_value_allowed_flag;
    uint32_t pic_width_in_mbs_minus1;
    uint32_t pic_height_in_map_units_minus1;
    uint32_t frame_mbs_only_flag;
    uint32_t frame_crop[4];  // left, right, top, bottom offsets
    uint32_t sar_width;
    uint32_t sar_height;
    uint32_t video_full_range_flag;
    uint32_t size_read;  // 1 once the gaps flag and the picture size have been read
    SpsSliceKeys keys;
};

// The read's answers.
enum : int32_t {
    kSequenceRead = 0,
    kSequenceRefused = 1,       // profile, reference-frame count, a damaged or short set
    kSequenceSizeRefused = -1,  // field coding in profile 66
};

// rbsp: the set's bytes after the NAL header, emulation prevention removed.
int32_t ReadSequenceSummary(const uint8_t* rbsp, uint32_t length, SequenceSummary* s);
