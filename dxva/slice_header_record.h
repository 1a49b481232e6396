// The decoded header of one slice of the picture being decoded, as the accelerator's
// buffers need it: written by the worker that parses the header, read by the slice
// control and the picture end once every slice of the picture is parsed. (The software
// decoder keeps its own SliceHeaderRecord: two records of one library need two names.)
#pragma once

#include <cstdint>

struct SurfaceRecord;

constexpr uint32_t kMaxListEntries = 32;

struct AccelSliceHeaderRecord {
    // Per list entry: luma weight, luma offset, Cb weight, Cb offset, Cr weight, Cr offset
    // (pred_weight_table(); 1 << denominator and 0 where a flag is 0).
    int16_t weights[2][kMaxListEntries][6];
    uint8_t luma_log2_weight_denom;
    uint8_t chroma_log2_weight_denom;
    int8_t slice_alpha_offset;  // slice_alpha_c0_offset_div2 * 2
    int8_t slice_beta_offset;   // slice_beta_offset_div2 * 2
    uint8_t disable_deblocking_filter_idc;
    uint8_t explicit_weights;  // pred_weight_table() was read
    uint8_t implicit_weights;  // weighted_bipred_idc 2 in a B slice
    int8_t slice_type;         // slice_type mod 5: 0 P, 1 B, 2 I, 3 SP, 4 SI
    uint8_t coded_slice_type;  // 0 to 9
    uint32_t first_mb_in_slice;
    // Long slice control: the final lists (padded to num_ref_idx_lX_active by repeating
    // the last entry; an empty list stays empty).
    uint32_t list_length[2];
    uint8_t ref_structure[2][kMaxListEntries];  // 0 frame, 1 top field, 2 bottom field
    SurfaceRecord* ref_pictures[2][kMaxListEntries];
    uint32_t num_ref_idx_active[2];  // 0 in I slices
    uint32_t cabac_init_idc;
    int32_t slice_qs_delta;  // never parsed: 0
    int32_t slice_qp_delta;
    uint32_t direct_spatial_mv_pred_flag;
};
