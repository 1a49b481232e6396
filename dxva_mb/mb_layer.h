// Entry points of the host macroblock layer. The workers of both accelerated classes
// call the two slice-data loops after a slice header when the accelerator takes
// macroblocks; the loops call the per-macroblock routines below, each taking the
// worker's MbLayerContext.
//
// Results: 0 success; the loops' and routines' failure codes are given with each.
#pragma once

#include <cstdint>

#include "dxva_mb/mb_layer_context.h"

// --- Slice-data loops (dxva_mb/slice_data_loop.cpp). ---

// slice_data() of a CAVLC / CABAC slice from CurrMbAddr on: 0 when the slice ended or
// was not decoded (a B slice left undecoded by the start-up rule, a first address at or
// beyond the picture); otherwise the failure of the class's rules, with the picture's
// error flag set. A slice whose data end before its macroblocks do, or whose macroblocks
// run past the picture, fails.
int32_t DecodeSliceData_CAVLC(MbLayerContext& ctx);
int32_t DecodeSliceData_CABAC(MbLayerContext& ctx);
// SP and SI slices have no place in the layer: refused (-1, error flag) before any loop.
int32_t DecodeSliceData(MbLayerContext& ctx, uint32_t entropy_coding_mode_flag);

// I_PCM of a CAVLC slice: pcm_alignment_zero_bits and the 384 samples into the
// macroblock's residual destination, and its side-array entries. 0.
int32_t ReadPcmSamples(MbLayerContext& ctx);
// I_NxN modes of a CABAC macroblock from intra_mode_cache into intra_pred_modes. 0.
int32_t StoreIntraPredModes(MbLayerContext& ctx);

// --- Neighbours (dxva_mb/mb_neighbours*.cpp). ---

// Frame and field pictures. The CAVLC routine places the macroblock at CurrMbAddr
// (mb_x, mb_y, its slice-number map entry) and loads the caches as the descriptor (the
// word as far as the caller knows it) asks; the CABAC routine reads the descriptor the
// header routine stored and loads what CABAC's context selection needs as well. Both
// compute the intra availability masks of intra macroblocks.
void LoadMbNeighbours_CAVLC(MbLayerContext& ctx, MbDescriptor descriptor);
int32_t LoadMbNeighbours_CABAC(MbLayerContext& ctx);
// The same for the macroblock pairs of an MBAFF frame.
void LoadMbNeighboursMbaff_CAVLC(MbLayerContext& ctx, MbDescriptor descriptor);
int32_t LoadMbNeighboursMbaff_CABAC(MbLayerContext& ctx);

// --- Macroblock parsing (parse20: dxva_mb/cavlc_macroblock.cpp, cabac_macroblock.cpp,
// cabac_mb_header.cpp). ---

// One coded macroblock of a CAVLC slice at CurrMbAddr with its field bit (0 or 0x80):
// 0, or non-zero when it fails (the loop marks the picture).
int32_t DecodeMacroblock_CAVLC(MbLayerContext& ctx, uint32_t field_bit);
// One macroblock of a CABAC slice at CurrMbAddr, skipped or coded (mb_skip_flag,
// mb_field_decoding_flag inside): 0; for a skipped macroblock PredictSkippedMb's result;
// non-zero when it fails.
int32_t DecodeMacroblock_CABAC(MbLayerContext& ctx);
// The CABAC macroblock header (skip flag, field flag, mb_type, position, map entry,
// descriptor); called by DecodeMacroblock_CABAC. Always 0.
int32_t DecodeMbHeader_CABAC(MbLayerContext& ctx);
int32_t DecodeMbHeaderMbaff_CABAC(MbLayerContext& ctx);

// --- Motion (mv20: dxva_mb/mv_prediction.cpp, skipped_mb.cpp, direct_mb.cpp). ---

// The vector predictor of the partition at 4x4 block b (decoding order) of width w (in
// 4x4 blocks) for refIdx on list l, from the caches.
void PredictMotionVector(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t w,
                         uint32_t list);
int32_t PredictMvMedian(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t w,
                        uint32_t list);
int32_t PredictMv16x8(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t list);
int32_t PredictMv8x16(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t list);
int32_t PredictPSkipMv(MbLayerContext& ctx, MotionVector* out);
// P_Skip / B_Skip at CurrMbAddr, after its neighbours were loaded with the skip word
// (and, for B_Skip, mb_x4 / mb_y4 set): stores its descriptor and motion. 0;
// 0x80004005 when P_Skip finds list 0 empty, -1 when B_Skip finds list 1 empty.
int32_t PredictSkippedMb(MbLayerContext& ctx, MbDescriptor descriptor);
// Direct prediction of B_Skip, B_Direct_16x16 and the direct quadrants of B_8x8, by
// 2 x (field bit of the current descriptor) + (field bit of the co-located one):
// frame/frame, frame from field, field from frame, field/field.
using DirectMbRoutine = int32_t (*)(MbLayerContext& ctx);
int32_t PredictDirectMb(MbLayerContext& ctx);
int32_t PredictDirectMb_FrameFromField(MbLayerContext& ctx);
int32_t PredictDirectMb_FieldFromFrame(MbLayerContext& ctx);
extern const DirectMbRoutine DirectMbRoutineTable[4];

// The per-macroblock routines the slice-data loops call: kMbRoutines in the product; a
// test gives the loops routines of its own.
struct MbRoutines {
    int32_t (*decode_cavlc)(MbLayerContext& ctx, uint32_t field_bit);
    int32_t (*decode_cabac)(MbLayerContext& ctx);
    int32_t (*predict_skipped)(MbLayerContext& ctx, MbDescriptor descriptor);
    void (*load_neighbours_cavlc)(MbLayerContext& ctx, MbDescriptor descriptor);
    void (*load_neighbours_mbaff_cavlc)(MbLayerContext& ctx, MbDescriptor descriptor);
};
extern const MbRoutines kMbRoutines;
