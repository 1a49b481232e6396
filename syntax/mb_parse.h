// The macroblock parse per slice kind (clause 7.3.5 in reader steps), the mb_type
// mappings, the P_Skip motion and direct-mode prediction of B macroblocks. Where they
// take an SPS it is the active one.
//
// Results: 1 for a parsed macroblock, kMbParseError when the stream carries a value
// H.264 does not allow (the slice loop then fails the slice).
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct MbRecord;
struct PictureRecord;
struct SpsRecord;

// Parse of the macroblock at MbCache::mb_addr of an I, P or B slice.
int ParseMacroblock_I(DecoderThreadContext* ctx);
int32_t ParseMacroblock_P(DecoderThreadContext* ctx);
int32_t ParseMacroblock_B(const SpsRecord* sps, DecoderThreadContext* ctx);
// Parse of a macroblock of an MBAFF frame, any slice kind (syntax/mbaff_pair.cpp). A
// field macroblock leaves both num_ref_idx_active counts doubled; the slice-data loop
// halves them again before reconstruction.
int32_t ParseMacroblock_Mbaff(const SpsRecord* sps, DecoderThreadContext* ctx);

// Direct prediction of B macroblocks: waits for the co-located picture and copies the
// co-located motion into the context (0, or -1 with the picture marked in error when
// the wait fails); then derives every direct quadrant into the picture's rows. A
// B_Skip or B_Direct_16x16 macroblock that comes out with one motion is recorded so
// (direct_partition 1, 16x16 in the kind map) for the readers after the parse.
int32_t PrepareDirectColocated(const SpsRecord* sps, DecoderThreadContext* ctx, MbRecord* mb);
void PredictDirectSubMbs(const SpsRecord* sps, DecoderThreadContext* ctx);

// mb_type (raw, in the current record) to MbKind, part_kind, pred_flags and, for intra
// kinds, coded_block_pattern and intra16x16_pred_mode. MapMbType chooses by slice kind.
// 0, or kMbParseError for a raw value beyond the slice kind's table.
int MapMbType(DecoderThreadContext* ctx);
int MapMbTypeI(DecoderThreadContext* ctx);
int MapMbTypeP(DecoderThreadContext* ctx);
int MapMbTypeB(DecoderThreadContext* ctx);

// The P_Skip motion (clause 8.4.1.1) of list position list of ctx->ref_lists into the
// picture's rows (not the caches), the macroblock as 16x16 into the kind map. 1.
int PredictPSkipMv(DecoderThreadContext* ctx, MbRecord* mb, int32_t list);

// The rest of a P or B macroblock (of any slice kind in an MBAFF frame) of kind (MbKind)
// once its type is read and its neighbours loaded: inter partitions, intra modes or PCM
// samples, then the residual.
int ParseMacroblockRest(DecoderThreadContext* ctx, MbRecord* mb, int32_t kind);

// Resets the list-0 rows of an intra macroblock of a picture whose rows were not reset
// at its first slice (profile class 0).
void ResetIntraMotion(DecoderThreadContext* ctx);

// DistScaleFactor of every list-0 entry of set 0 (and, in MBAFF frames, sets 1 and 2)
// into ctx->dist_scale_factor (clause 8.4.1.2.3); 9999 for a zero distance.
void ComputeDistScaleFactor(DecoderThreadContext* ctx, PictureRecord** const* lists);

// Co-located derivations of the same structure, of frames from fields and of fields
// from frames: fill the context's co-located scratch.
void DirectColocated_Same(const SpsRecord* sps, DecoderThreadContext* ctx, PictureRecord* col);
void DirectColocated_FrameFromField(DecoderThreadContext* ctx, PictureRecord* col);
void DirectColocated_FieldFromFrame(DecoderThreadContext* ctx, PictureRecord* col);
// Spatial direct reference indices and predictors (clause 8.4.1.2.2) from the caches;
// vectors as 32-bit words (x low, y high).
void DirectSpatialRefIdxMv(DecoderThreadContext* ctx, int32_t* mv_l0, int32_t* mv_l1,
                           int32_t* ref_l0, int32_t* ref_l1);
// One direct quadrant, one motion per quadrant or per 4x4 block; result its lists.
int32_t DirectSub8x8_Per8x8(DecoderThreadContext* ctx, int32_t quadrant, int32_t ref_l0,
                            int32_t ref_l1, int32_t mv_l0, int32_t mv_l1);
int32_t DirectSub8x8_Per4x4(DecoderThreadContext* ctx, int32_t quadrant, int32_t ref_l0,
                            int32_t ref_l1, int32_t mv_l0, int32_t mv_l1);
