// Finding the first slice of a picture the way clause 7.4.1.2.4 does: by comparing the
// first fields of each slice header with those of the slice before it. With slice
// groups or arbitrary slice order that first slice need not begin at macroblock 0.
#pragma once

#include <cstdint>

#include "frontend/parameter_set_store.h"

struct SliceStartKeys {
    uint8_t valid;            // 0: the header could not be read (missing parameter set, cut unit)
    uint8_t idr;              // nal_unit_type 5
    uint8_t nal_ref_idc;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    uint8_t pic_order_cnt_type;
    uint8_t any_slice_order;  // slice groups or arbitrary slice order may put it anywhere
    uint32_t first_mb_in_slice;
    uint32_t pic_parameter_set_id;
    uint32_t frame_num;
    uint32_t idr_pic_id;
    uint32_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
};

// Reads the keys of a slice unit (type 1 or 5, as collected) with the parameter sets
// of the store.
void ReadSliceStartKeys(const uint8_t* unit, uint32_t length, const ParameterSetStore& store,
                        SliceStartKeys* keys);

// True when cur belongs to a different primary coded picture than prev (both valid).
bool BeginsNewPicture(const SliceStartKeys& prev, const SliceStartKeys& cur);
