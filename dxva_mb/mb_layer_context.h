// The state the host macroblock layer works on: MbPictureState, the picture both slice
// workers (slice-parallel class) or one worker (picture-parallel class) decode, with the
// class's rules as parameters; and MbLayerContext, one per worker, the slice being
// decoded with its neighbour caches. The loops, the macroblock parsers, the motion and
// direct routines and the neighbour derivations all take the worker's MbLayerContext.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/stream_reader.h"
#include "dxva_mb/mb_descriptor.h"
#include "dxva_mb/mb_side_arrays.h"
#include "entropy/cabac_engine.h"
#include "entropy/cavlc_parser.h"
#include "h264/parameter_sets.h"
#include "h264/scaling_matrices.h"
#include "mb/neighbour_cache.h"
#include "mb/residual_kernel_table.h"

struct SurfaceRecord;
struct MbLayerContext;
struct MbRoutines;
class H264MbToSliceGroup;

// Where the two accelerated classes differ; everything else is one implementation.
struct MbLayerRules {
    // B slices whose list 0 holds fewer than two pictures are left undecoded (the
    // picture marked not shown) while this holds: CAVLC slices when the PPS's
    // num_ref_idx_l0_default_active_minus1 is above 0 (cavlc_pps_default) or DOC is
    // below cavlc_doc_below; CABAC slices while DOC is below cabac_doc_below.
    bool startup_drop;  // false: never drop (a test hook)
    bool cavlc_pps_default;
    int32_t cavlc_doc_below;
    int32_t cabac_doc_below;
    bool cabac_tests_flushing;  // the CABAC loop stops when flushing
    // Results of a failed slice: CAVLC slices -1 or the macroblock routine's code; CABAC
    // slices the routine's code or cabac_error_result (when not 0).
    bool cavlc_passes_code;
    int32_t cabac_error_result;
};
// The slice-parallel class: PPS default test, DOC below 20 for CABAC, flushing tested.
constexpr MbLayerRules kSliceParallelMbRules{true, true, 0, 20, true, false, 0};
// The picture-parallel class: DOC below 12 in both loops (two DOC per frame).
constexpr MbLayerRules kPictureParallelMbRules{true, false, 12, 12, false, true, 1};

// A window on every macroblock the layer finishes (tests only; the product sets none).
class MbLayerObserver {
public:
    virtual ~MbLayerObserver() = default;
    // Called by the slice-data loop on the worker's thread after each macroblock,
    // skipped or coded, with CurrMbAddr, mb_x and mb_y still those of that macroblock.
    virtual void MacroblockDone(const MbLayerContext& ctx) = 0;
};

// The picture being decoded and what the layer reads of its sets.
struct MbPictureState {
    SurfaceRecord* current = nullptr;
    MbPictureTables* tables = nullptr;  // of the current record; null: none (a second view)
    uint32_t structure = 0;             // 0 frame, 1 top field, 2 bottom field
    MbSideArrays* side = nullptr;
    uint32_t PicWidthInMbs = 0;
    uint32_t FrameHeightInMbs = 0;
    uint32_t PicHeightInMbs = 0;
    uint32_t PicSizeInMbs = 0;
    int32_t DOC = 0;
    // The active sets, and what the layer reads of them.
    const SpsRecord* current_sps = nullptr;
    const PpsRecord* current_pps = nullptr;
    uint32_t chroma_format_idc = 1;
    uint32_t direct_8x8_inference_flag = 0;
    uint32_t constrained_intra_pred_flag = 0;
    uint32_t transform_8x8_mode_flag = 0;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    int32_t chroma_qp_index_offset = 0;
    int32_t second_chroma_qp_index_offset = 0;
    const int32_t (*level_scale_4x4)[kNumQp][16] = nullptr;  // [list 0-5][QP]
    const int32_t (*level_scale_8x8)[kNumQp][64] = nullptr;  // [list 0-1][QP]
    // The decoder's residual kernels (null: the SSE2 forms, DefaultResidualKernels()).
    const ResidualKernelTable* residual_kernels = nullptr;
    const H264MbToSliceGroup* slice_groups = nullptr;
    MbLayerRules rules = kSliceParallelMbRules;
    bool dxva1 = false;  // the accelerator takes DXVA1 macroblock records
    // Shared by the workers of the picture: the picture's error flag and "not shown"
    // (the caller moves it into the record's flags under its own lock).
    std::atomic<uint32_t>* decoding_error = nullptr;
    std::atomic<uint32_t> not_shown{0};
    const std::atomic<uint32_t>* flushing = nullptr;
    // DXVA1: hands the finished macroblock to the record writer (null: none).
    void (*submit_macroblock)(MbLayerContext& ctx, void* owner) = nullptr;
    void* submit_owner = nullptr;
    MbLayerObserver* observer = nullptr;
    const MbRoutines* routines = nullptr;  // null: the product's (kMbRoutines)
};

// Reference lists: 0/1 of the picture, 2/3 for the top-field macroblocks of an MBAFF
// frame, 4/5 for its bottom-field macroblocks.
constexpr uint32_t kMbListSets = 6;
constexpr uint32_t kMbMaxListEntries = 32;

struct MbLayerContext {
    StreamReader reader{};  // the slice's RBSP at slice_data(); bounded, zeros past the end
    CAVLC_Parser* cavlc = nullptr;
    CABAC_Parser cabac;
    MbPictureState* picture = nullptr;

    // Of the slice (filled from its header before a loop runs).
    SurfaceRecord* const* lists[kMbListSets] = {};
    uint32_t list_length[kMbListSets] = {};
    uint8_t list_structure[kMbListSets][kMbMaxListEntries] = {};
    // Surface index of each entry (the reference picture id is 4 x index + structure).
    uint32_t list_surface[kMbListSets][kMbMaxListEntries] = {};
    // The tables of each entry's picture (null: none); entry 0 of list 1 is the
    // co-located picture of direct prediction.
    const MbPictureTables* list_tables[kMbListSets][kMbMaxListEntries] = {};
    uint32_t slice_number = 0;  // in the picture; also what the slice-number map holds
    uint32_t slice_type = 0;    // slice_type mod 5: 0 P, 1 B, 2 I (3 SP, 4 SI refused)
    uint32_t direct_spatial_mv_pred_flag = 0;
    uint32_t num_ref_idx_active[2] = {};
    uint32_t slice_flags = 0;  // 0x20 slice groups, 0x40 MBAFF
    uint32_t cabac_init_idc = 0;
    int32_t QP_Y = 0;  // SliceQPY, then the QP_Y of the last macroblock
    // The slice's DistScaleFactor table (dxva/dist_scale_table.h): per list-0 entry j at
    // [j] for frame and field pictures and MBAFF frame macroblocks, at [64 + j] for the
    // top-field and [128 + j] for the bottom-field macroblocks of an MBAFF frame.
    const int32_t* DistScaleFactor = nullptr;

    // Progress.
    uint32_t mbs_done = 0;   // macroblocks this context finished in the picture
    uint32_t inter_mbs = 0;  // skipped and coded inter macroblocks of the picture
    int32_t CurrMbAddr = 0;
    uint32_t mb_x = 0, mb_y = 0;  // in MBAFF, mb_y is the macroblock's own row
    int32_t mb_x4 = 0, mb_y4 = 0;
    int32_t left_mb_addr = -1, top_mb_addr = -1;  // CABAC header routines

    // Neighbour caches (8 entries per row; mb/neighbour_cache.h).
    int8_t intra_mode_cache[kCacheEntries] = {};
    alignas(16) MotionVector mv_cache[2][kCacheEntries] = {};
    int8_t ref_idx_cache[2][kCacheEntries] = {};
    uint8_t nnz_cache[kNnzCacheEntries] = {};
    alignas(16) MotionVector mvd_cache[2][kCacheEntries] = {};
    int8_t direct_cache[kCacheEntries] = {};
    // CABAC working words: the field-residual flag, the neighbours' cbp words (luma bits
    // inverted) and descriptors (0: not available).
    uint32_t field_residual = 0;
    uint32_t top_cbp_bits = 0, left_cbp_bits = 0;
    MbDescriptor top_mb_desc = 0, left_mb_desc = 0;

    // Coefficients of the macroblock being parsed: luma 4x4 blocks 0-15 in decoding
    // order, Cb 16-19, Cr 20-23, column-major in a block; an 8x8 block q is the 64
    // values from block 4q (16-byte aligned for the 8x8 transform).
    alignas(16) int16_t coeffs[24][16] = {};
    // Where the current macroblock's int16 residual goes (384 values, layouts of
    // MbSideArrays::residual); set by the loop, redirected by a DXVA1 record writer.
    int16_t* residual = nullptr;
};

// The reference picture id of entry i of list set l, as stored per 8x8 block.
inline RefPicId MbRefPicId(const MbLayerContext& ctx, uint32_t l, uint32_t i) {
    return RefPicId(4 * ctx.list_surface[l][i] + ctx.list_structure[l][i]);
}
