// The software decoder's parse of a stream, picture by picture in decoding order, as an
// accelerated decoder would have it before it fills a picture's buffers: parameter
// sets, order counts, the reference marks at the picture's start, and per slice the
// header words, its lists as pictures and parity, and the bits its header takes.
//
// Pictures are named by frame number: one per frame or field pair in decoding order,
// and one for each frame the decoder inferred for a gap in frame_num.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h264/parameter_sets.h"

// A picture held for reference when a picture starts.
struct ParsedReference {
    int32_t frame = -1;
    uint32_t fields = 0;     // reference parts: 1 top, 2 bottom, 3 both
    uint32_t long_term = 0;  // the parts marked long-term
    uint32_t frame_num = 0;
    uint32_t long_term_frame_idx = 0;
    int32_t top_poc = 0, bottom_poc = 0;
    bool non_existing = false;  // a frame inferred for a frame_num gap
};

struct ParsedListEntry {
    int32_t frame = -1;
    uint32_t structure = 0;  // 0 frame, 1 top field, 2 bottom field
};

struct ParsedSlice {
    std::vector<uint8_t> rbsp;  // the unit after its header byte, as the decoder read it
    uint32_t header_bits = 0;   // RBSP bits of the slice header
    uint32_t first_mb_in_slice = 0;
    uint32_t slice_type = 0;  // as coded, 0 to 9
    uint32_t kind = 0;        // 0 P, 1 B, 2 I
    int32_t num_ref_idx_active[2] = {};
    std::vector<ParsedListEntry> lists[2];
    bool explicit_weights = false;
    uint32_t luma_log2_weight_denom = 0, chroma_log2_weight_denom = 0;
    int16_t weights[2][32][3][2] = {};  // [list][entry][Y, Cb, Cr][weight, offset]
    int32_t slice_qp_delta = 0;
    uint32_t direct_spatial_mv_pred_flag = 0;
    // B slices with temporal direct prediction: the scale of each list-0 entry, of the
    // frame or field lists and, in MBAFF frames, of the top and bottom macroblocks' lists.
    std::vector<int32_t> dist_scale_factor[3];
    uint32_t cabac_init_idc = 0;
    uint32_t disable_deblocking_filter_idc = 0;
    int32_t slice_alpha_c0_offset_div2 = 0, slice_beta_offset_div2 = 0;
};

struct ParsedPicture {
    int32_t frame = -1;
    uint32_t structure = 0;  // 0 frame, 1 top field, 2 bottom field
    bool second_field = false;
    int32_t doc = 0;
    int32_t top_poc = 0, bottom_poc = 0;
    uint32_t frame_num = 0;
    uint32_t nal_ref_idc = 0;
    bool idr = false;
    bool mbaff = false;
    SpsRecord sps{};
    PpsRecord pps{};
    std::vector<ParsedReference> references;  // the marks at the picture's start
    std::vector<ParsedSlice> slices;
};

struct ParsedStream {
    std::vector<ParsedPicture> pictures;  // decoding order
    // Frames in output order with their results (1 shown, 2 skipped).
    std::vector<int32_t> output;
    std::vector<uint32_t> output_results;
    std::string error;  // what kept the parse from being whole
};

// The stream through a software decoder with one worker.
ParsedStream ParseWithSoftwareDecoder(const std::vector<uint8_t>& stream);
