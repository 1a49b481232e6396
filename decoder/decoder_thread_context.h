// The per-thread decoding context: one per worker and one for the calling thread.
//
// A context is a 16-byte-aligned, zero-filled block (AlignedAlloc) on which the record
// is constructed in place: every word not set by H264Decoder::Init starts at 0. Each
// worker context is touched only by its own worker, except while the workers are
// drained (parameter-set changes); the calling thread's context is its own.
//
// The record is made of named parts, in this order: the objects the context owns, the
// current picture with its reference lists, the slice's words (queue slot and slice
// header), the picture's words, the active parameter sets, the picture-size buffers,
// the macroblock layer's caches and scratch, and reconstruction's scratch. A routine that
// needs only some of them may take those parts alone.
#pragma once

#include <cstdint>

#include "decoder/picture_queue.h"
#include "decoder/slice_header.h"
#include "h264/parameter_sets.h"
#include "h264/scaling_matrices.h"
#include "recon/inter_pred_slice.h"
#include "recon/recon_state.h"
#include "syntax/mb_cache.h"

class CAVLC_Parser;
class H264SyntaxReader;
class H264MbToSliceGroup;
class loop_filter;
struct PictureRecord;
struct DpbEntry;
struct WorkProgress;
struct MbRecord;
struct MbCache;

// The slice map: per macroblock the slice number that decoded it, 16 bits wide so that
// a picture of one slice per macroblock keeps every slice apart.
using SliceMapEntry = uint16_t;
constexpr SliceMapEntry kSliceMapNotDecoded = 0xFFFF;

// Slice kinds of slice_kind / picture_kind: slice_type % 5 of the slices decoded.
enum SliceKind : int32_t {
    kSliceP = kSliceTypeP,
    kSliceB = kSliceTypeB,
    kSliceI = kSliceTypeI,
};

// Owned objects (made by H264Decoder::Init, deleted by Uninit).
struct ContextObjects {
    CAVLC_Parser* cavlc_parser;
    H264SyntaxReader* syntax_reader;  // of the current slice; made by the slice-data loop
    H264MbToSliceGroup* slice_group_map;
    loop_filter* filter_nonMbaff;
    loop_filter* filter_Mbaff;
    loop_filter* active_loop_filter;  // one of the two, per slice
    SliceHeaderRecord* slice_header;  // its reader is an AlignedAlloc'd StreamReader
};

// The picture being decoded (worker) or analysed (calling thread), and the pictures the
// slice predicts from.
struct ContextPictures {
    PictureRecord* current_picture;
    DpbEntry* current_entry;

    // Reference lists: list 0 and 1 of the slice, then lists 0 and 1 of top-field and
    // of bottom-field macroblocks of MBAFF frames. kRefListCapacity positions each
    // (given by the picture buffer's manager when it is made).
    PictureRecord** ref_lists[6];
    int32_t ref_list_counts[6];
    // Whether each list entry is a long-term reference, as it was when the slice was
    // queued: marking of later pictures may change the records while this one decodes.
    uint8_t ref_long_term[6][kRefListCapacity];
};

// The slice's words: from the queue slot, then from the slice header.
struct ContextSlice {
    uint32_t idr_pic_flag;  // NAL unit type 5 (or non_idr_flag 0)
    uint32_t nal_ref_idc;
    uint32_t non_reference;  // 1 when nal_ref_idc is 0
    uint32_t view_index;     // 1 for the second view's pictures
    uint32_t anchor_pic_flag;

    // Slice header words.
    int32_t slice_kind;    // SliceKind
    int32_t picture_kind;  // kinds seen in the picture: 1 once a B slice came, else the smallest
    uint32_t frame_num;
    uint32_t field_pic_flag;
    uint32_t bottom_field_flag;
    uint32_t structure;  // 0 frame, 1 top field, 2 bottom field
    uint32_t mbaff_frame_flag;
    uint32_t idr_pic_id;
    uint32_t redundant_pic_cnt;
    uint32_t direct_spatial_mv_pred_flag;
    int32_t num_ref_idx_active[2];
    uint32_t weighted_pred_active;
    uint32_t luma_log2_weight_denom;
    uint32_t chroma_log2_weight_denom;
    int32_t luma_weight_round;  // 1 << (denominator - 1), 0 for a denominator of 0
    int32_t chroma_weight_round;
    uint32_t no_output_of_prior_pics_flag;
    uint32_t long_term_reference_flag;
    uint32_t adaptive_ref_pic_marking_mode_flag;
    uint32_t cabac_init_idc;
    int32_t qp;  // SliceQP_Y; the macroblock layer updates it
    uint32_t slice_group_change_cycle;
    uint32_t pic_height_in_mbs;  // of the current picture (fields: half the frame)
    uint32_t pic_size_in_mbs;
    uint32_t param_sets_changed;   // activation result | ParseSliceHeaderRest result
    uint32_t prev_field_pic_flag;  // field_pic_flag of the context's previous slice
};

// The picture's words, from the queue slot (CopySlotParamsToContext) or the analysis.
struct ContextPictureWords {
    int32_t top_poc;
    int32_t bottom_poc;
    int32_t this_poc;
    int32_t frame_poc;
    int32_t DOC;
    int32_t pic_init_qp_minus26;
    uint32_t num_ref_idx_l0_default_minus1;
    uint32_t num_ref_idx_l1_default_minus1;
    int64_t time;          // 100 ns start time of the picture, -1 none
    int32_t num_dec_mb;    // macroblocks decoded in the picture
    int32_t slice_number;  // 1 for the first slice of a picture
    // The picture's macroblocks do not come in address order: its PPS has more than one
    // slice group, or its slices are out of order.
    uint32_t picture_slice_groups;
};

// Activation: the parameter sets of the slice, the geometry of the active SPS, the
// dequantisation tables and the words the slice-data loop derives from them.
struct ContextActivation {
    PpsRecord* active_pps;
    uint32_t max_frame_num;
    uint32_t pic_width_in_mbs;
    uint32_t pic_height_in_map_units;
    uint32_t frame_height_in_mbs;
    uint32_t frame_size_in_mbs;
    uint32_t luma_width;
    uint32_t luma_height;
    uint32_t chroma_width;
    uint32_t chroma_height;
    uint32_t chroma_format_idc;
    uint32_t transform_8x8_mode_flag;

    // Dequantisation tables of the slice's parameter sets.
    ScalingMatrixTables scaling;

    // The decoder's work counters (waits measure stalls by them) and this context's
    // counter there; null outside a decoder.
    WorkProgress* work;
    int32_t work_index;

    // Slice-loop words.
    uint32_t profile_class;  // 0 for profile_idc 66, 1 for 77, 2 for the others
    uint32_t uniform_first_mb;
    uint32_t transform_8x8_allowed;
};

// Picture-size buffers (AllocContextBuffers at each change of picture size).
struct ContextBuffers {
    uint32_t buffers_mbs;               // frame_size_in_mbs the buffers were made for
    uint32_t buffers_width_mbs;         // pic_width_in_mbs the buffers were made for
    MbRecord* mb_records;               // frame_size_in_mbs records
    SliceMapEntry* slice_map_block;     // (W + 1) x (H + 1) entries, kSliceMapNotDecoded
    SliceMapEntry* slice_map;           // slice_map_block + (W + 1) + 1: row -1 and column -1 read kSliceMapNotDecoded
    uint8_t* mb_positions;              // 2 bytes per address: column, row
    uint8_t* intra_mode_records;        // 8 bytes per macroblock
    int32_t*** pred_weights;            // [2][32][3]
    int32_t*** pred_offsets;            // [6][32][3]
    int32_t**** bipred_weights;         // [6][32][32][3]
    int32_t** mvd_edge_l0;              // [F][8]
    int32_t** mvd_edge_l1;              // [F][8]
    uint8_t* nnz_records;               // 16 bytes per macroblock
    int32_t* direct_partition;          // one word per macroblock
    MbCache* mb_cache[2];               // parse and reconstruction pointers to the context's cache
    uint8_t* saved_bottom_rows_luma;    // 32 x W bytes (two halves of 16 x W)
    uint8_t* saved_bottom_rows_chroma;  // 32 x W bytes (four quarters of 8 x W)
    // Byte offsets of the 4x4 blocks inside the padded planes: [0] frame, [1] field.
    int32_t luma_block_offset[2][16];
    int32_t chroma_block_offset[2][4];
};

// The macroblock layer (syntax/): the macroblock being decoded and its neighbours.
struct ContextMbLayer {
    // The cache both mb_cache pointers refer to.
    MbCache mb_cache_store;
    // Neighbour caches (layout in syntax/mb_cache.h), per list where two.
    alignas(16) int16_t mv_cache[2][kCacheEntries][2];   // motion vectors (x, y)
    alignas(16) int16_t mvd_cache[2][kCacheEntries][2];  // CABAC: mvd components
    alignas(16) int8_t ref_idx_cache[2][kCacheEntries];  // kRefUnused, kRefUnavailable
    alignas(16) int8_t direct_cache[kCacheEntries];      // non-zero: direct-predicted
    alignas(16) uint8_t nnz_cache[kNnzCacheEntries];     // TotalCoeff; kNnzUnavailable
    uint32_t syntax_reader_kind;                         // SyntaxReaderKind of syntax_reader
    // CAVLC slices of this context that parsed to their end without error but whose
    // data did not end at the rbsp_stop_one_bit (a diagnostic of damaged streams).
    uint32_t slice_tail_mismatches;
    uint32_t p8x8_ref0;           // the current P macroblock is P_8x8ref0
    uint32_t neighbour_cbp_top;   // CABAC: coded_block_pattern ^ 15 of B (or its default)
    uint32_t neighbour_cbp_left;  // CABAC: the same of A
    // Co-located scratch of direct prediction (one macroblock): 4x4 blocks in raster
    // order, quadrants in raster order.
    uint32_t col_still;      // spatial: bit b, the co-located 4x4 block b is still
    int16_t mv_col[16][2];   // temporal: co-located vector, vertically scaled
    int32_t ref_pic_col[4];  // temporal: id_key the co-located block references
    int8_t ref_idx_col[4];   // temporal: its reference index, -1 intra
    int32_t col_field_mb;    // the co-located macroblock is a field macroblock
    // DistScaleFactor per list set and list-0 index; 9999 for a zero distance.
    int32_t dist_scale_factor[3][64];
};

// Reconstruction (recon/): the two per-list prediction buffers of inter prediction, the
// unfiltered right column of the macroblock to the left (with the corner samples before
// each plane's column), the row waiting for its deblocking, the picture's progress words
// and inter prediction's slice set-up.
struct ContextRecon {
    alignas(16) uint8_t pred_scratch[kPredScratchBytes];
    alignas(16) uint8_t saved_right_column[kSavedRightColumnBytes];
    // 1 while the slice being decoded deblocks its macroblocks as they are reconstructed
    // and so keeps their unfiltered edges (set per slice, DeblocksSliceMbs); 0: intra
    // prediction reads its neighbours from the picture itself.
    uint32_t slice_deblocks_mbs;
    // Macroblocks of the row being reconstructed that wait for their deblocking (slices
    // that deblock as they go filter a row once its last macroblock is reconstructed,
    // and at their end): the first one's address and how many follow it in raster order.
    uint32_t row_pending_first;
    uint32_t row_pending_count;
    ReconPictureState recon_state;
    InterSliceSetup inter_slice;  // refreshed at each slice start
};

struct DecoderThreadContext : ContextObjects,
                              ContextPictures,
                              ContextSlice,
                              ContextPictureWords,
                              ContextActivation,
                              ContextBuffers,
                              ContextMbLayer,
                              ContextRecon {};
