// The slice header record of one decoding context, and the pred_weight_table() reader.
//
// A worker parses every slice header of its picture into its own context and record
// (H264Decoder::DecodeSlice); the calling thread's analysis fills the same layout for
// list modification and marking. The slice data begin where the worker's parse ends.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"

struct DecoderThreadContext;

// Entries of one ref_pic_list_modification() list (and of a marking operation list).
constexpr uint32_t kMaxModificationOps = 32;

// memory_management_control_operation 3 carries two values in one argument word:
// difference_of_pic_nums_minus1 whole (field pictures need 17 bits) in the low bits and
// long_term_frame_idx above them.
constexpr uint32_t kMmco3IdxShift = 17;
constexpr uint32_t kMmco3DiffMask = (1u << kMmco3IdxShift) - 1;
inline uint32_t PackMmco3Arg(uint32_t difference_of_pic_nums_minus1, uint32_t long_term_frame_idx) {
    return (difference_of_pic_nums_minus1 & kMmco3DiffMask) | (long_term_frame_idx << kMmco3IdxShift);
}
inline uint32_t Mmco3Difference(uint32_t arg) { return arg & kMmco3DiffMask; }
inline uint32_t Mmco3LongTermFrameIdx(uint32_t arg) { return arg >> kMmco3IdxShift; }

struct SliceHeaderRecord {
    StreamReader* reader;  // over the slice's RBSP (set per slice by the worker)
    int32_t slice_qp;      // SliceQP_Y = 26 + pic_init_qp_minus26 + slice_qp_delta
    int32_t first_mb_in_slice;
    uint32_t modification_flag_l0;                    // ref_pic_list_modification_flag_l0
    uint32_t modification_idc_l0[kMaxModificationOps];  // modification_of_pic_nums_idc
    uint32_t abs_diff_l0[kMaxModificationOps];  // abs_diff_pic_num_minus1 / abs_diff_view_idx_minus1
    uint32_t long_term_pic_num_l0[kMaxModificationOps];  // idc 2
    uint32_t modification_flag_l1;  // list 1: B slices only
    uint32_t modification_idc_l1[kMaxModificationOps];
    uint32_t abs_diff_l1[kMaxModificationOps];
    uint32_t long_term_pic_num_l1[kMaxModificationOps];
    uint32_t disable_deblocking_filter_idc;  // 0 when the PPS has no deblocking control
    int32_t filter_offset_a;                 // slice_alpha_c0_offset_div2 * 2 (0 when not sent)
    int32_t filter_offset_b;                 // slice_beta_offset_div2 * 2 (0 when not sent)
    uint32_t pic_parameter_set_id;
};

// pred_weight_table() (clause 7.3.3.2) into the context's explicit weights. Denominators
// above 7 and weights or offsets outside H.264's ranges (-128..127) refuse the slice:
// 0, or -1 when refused.
int ParsePredWeightTable(DecoderThreadContext* ctx);
