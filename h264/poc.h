// Picture order count (clause 8.2.1) of the three types, frames and fields: a free
// computation over the SPS, the first slice header's fields and the state carried from
// picture to picture, so that every decoder uses the same one.
#pragma once

#include <cstdint>

#include "h264/parameter_sets.h"

// What the count takes from the picture's first slice header.
struct PocSliceFields {
    int32_t frame_num;
    int32_t field_pic_flag;
    int32_t bottom_field_flag;
    int32_t pic_order_cnt_lsb;           // type 0
    int32_t delta_pic_order_cnt_bottom;  // type 0
    int32_t delta_pic_order_cnt[2];      // type 1
    uint32_t idr;                        // nal_unit_type 5
    uint32_t nal_ref_idc;
};

// The state one picture leaves for the next (zero at the start of a stream).
struct PocState {
    int32_t prevPicOrderCntMsb = 0;
    int32_t prevPicOrderCntLsb = 0;
    int32_t prevFrameNumOffset = 0;
    int32_t prev_frame_num = -1;  // PrevFrameNum of types 1 and 2; -1 before the first
};

// The order counts of the picture: a frame sets both fields' and own = the smaller; a
// field sets its own parity's and own, and leaves the other parity's as it was.
struct PicOrderCounts {
    int32_t top;
    int32_t bottom;
    int32_t own;
};

// 0, or -1 for a pic_order_cnt_type above 2 (nothing changed then).
int32_t ComputePoc(const SpsRecord& sps, const PocSliceFields& slice, PocState* state,
                   PicOrderCounts* counts);

// The state after a picture with memory_management_control_operation 5 (clauses 8.2.1
// and 7.4.3): it counts as frame_num 0 with its order counts lowered by tempPicOrderCnt.
// prev_structure: 0 frame, 1 top field, 2 bottom field; prev its counts.
void ResetPocAfterMmco5(PocState* state, int32_t prev_structure, const PicOrderCounts& prev);
