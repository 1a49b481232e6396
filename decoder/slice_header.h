// The slice header record of one decoding context, and the software road's policies of
// the shared slice-header reader.
//
// A worker parses every slice header of its picture into its own context and record
// (H264Decoder::DecodeSlice); the calling thread's analysis reads the same header into a
// SliceHeaderSyntax of its own for list modification and marking. The slice data begin
// where the worker's parse ends.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/slice_header.h"

// Entries of one ref_pic_list_modification() list (and of a marking operation list).
constexpr uint32_t kMaxModificationOps = kMaxSliceListOps;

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
    uint32_t disable_deblocking_filter_idc;  // 0 when the PPS has no deblocking control
    int32_t filter_offset_a;                 // slice_alpha_c0_offset_div2 * 2 (0 when not sent)
    int32_t filter_offset_b;                 // slice_beta_offset_div2 * 2 (0 when not sent)
    uint32_t pic_parameter_set_id;
    SliceHeaderSyntax syntax;  // the header as read, its lists and marking included
};

// The worker reads the whole header and refuses what the slice-data loop cannot take:
// every refusal gives -1 and fails the slice.
inline constexpr SliceHeaderPolicy kSoftwareSlicePolicy = {
    .through_marking = false,
    .max_ref_idx_active_frame = 32,
    .max_ref_idx_active_field = 32,
    .ref_idx_result = -1,
    .max_modification_idc = 5,
    .modification_idc_result = 0,
    .long_list_result = -1,
    .weight_denom_result = -1,
    // The weights become multipliers and the offsets are added to 8-bit samples.
    .weight_range_result = -1,
    .marking_op_result = 0,
    // The CABAC initialisation tables have columns 0 to 2 only.
    .cabac_init_idc_result = -1,
    .qp_result = -1,
    // The offsets index the deblocking tables.
    .filter_offset_result = -1,
    .cut_result = -1,
    .slice_type_result = -1,
    .parameter_set_result = -1,
};

// The analysis reads as far as the marking and refuses (-1: the slice is lost) only what
// keeps it from building lists and marking; the values are the worker's to check.
inline constexpr SliceHeaderPolicy kSoftwareAnalysisPolicy = [] {
    SliceHeaderPolicy p = kSoftwareSlicePolicy;
    p.through_marking = true;
    p.weight_range_result = 0;
    return p;
}();
