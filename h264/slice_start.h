// The first fields of a slice header and the new-picture test of clause 7.4.1.2.4: a
// slice begins a new primary coded picture when one of them differs from the slice
// before it. The front end finds start points with it and the decoders begin pictures
// with it. With slice groups or arbitrary slice order the first slice of a picture need
// not begin at macroblock 0.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"

// What a slice header's first fields need of its SPS (clause 7.3.3).
struct SpsSliceKeys {
    uint8_t valid;
    uint8_t profile_idc;
    uint8_t frame_mbs_only_flag;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_frame_num;
    uint8_t log2_max_pic_order_cnt_lsb;
    uint8_t delta_pic_order_always_zero_flag;
};

// ... and of its PPS.
struct PpsSliceKeys {
    uint8_t valid;
    uint8_t seq_parameter_set_id;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    uint8_t has_slice_groups;  // num_slice_groups_minus1 > 0
};

struct SliceStartKeys {
    uint8_t valid;  // 0: the header could not be read (missing parameter set, cut unit)
    uint8_t idr;    // nal_unit_type 5
    uint8_t nal_ref_idc;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    uint8_t pic_order_cnt_type;
    uint8_t any_slice_order;  // slice groups or arbitrary slice order may put it anywhere
    uint32_t first_mb_in_slice;
    uint32_t slice_type;
    uint32_t pic_parameter_set_id;
    uint32_t frame_num;
    uint32_t idr_pic_id;
    uint32_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
};

// The keys of a decoded set.
SpsSliceKeys SliceKeysOf(const SpsRecord& sps);
PpsSliceKeys SliceKeysOf(const PpsRecord& pps);

// first_mb_in_slice, slice_type and pic_parameter_set_id from an initialised reader at
// the start of the header; false when the header ends inside them.
bool ReadSliceHeaderIds(StreamReader* r, SliceStartKeys* k);

// The fields after them, frame_num to delta_pic_order_cnt, with the slice's parameter
// sets (k->idr set by the caller; fields the sets leave out stay as they are, zero in a
// zeroed record); sets k->valid and answers true unless the header ends inside them.
bool ReadSliceStartFields(StreamReader* r, const SpsSliceKeys& sps, const PpsSliceKeys& pps,
                          SliceStartKeys* k);

// True when cur belongs to a different primary coded picture than prev (both valid).
bool BeginsNewPicture(const SliceStartKeys& prev, const SliceStartKeys& cur);
