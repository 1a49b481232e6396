// The slice-data loop (decoder/slice_data.cpp) and its steps.
#pragma once

#include "decoder/decoder_thread_context.h"
#include "syntax/mb_record.h"

class H264Decoder;
struct PictureRecord;
struct SpsRecord;

inline bool HasSliceGroups(const DecoderThreadContext* ctx) {
    return ctx->active_pps->num_slice_groups_minus1 > 0;
}

// The context's syntax reader of the slice's entropy coder and frame structure (mbaff 0
// or 1), made anew when the parameter sets changed or the kind differs; null when it
// cannot be made.
void PrepareSyntaxReader(H264Decoder* decoder, DecoderThreadContext* ctx, uint32_t mbaff);
// With slice groups: the context's map for the slice's parameter sets, rebuilt when they
// or the picture structure changed (map units of a frame of a field-capable sequence are
// macroblock pairs: one above the other, or the pair of an MBAFF frame, which the loop
// walks). false without a map object.
bool RefreshSliceGroupMap(DecoderThreadContext* ctx, const SpsRecord* sps);
// Every list a P or B slice needs, in the first `sets` list sets (1, or 3 with the field
// lists of MBAFF frames), has entries, at most kRefListCapacity, and none is null.
bool ListsUsable(const DecoderThreadContext* ctx, int sets);
// With slice groups: waits until every reference of the slice reports 200 decoded rows;
// -1, with the picture marked in error, when a wait fails.
int WaitForSliceGroupRefs(DecoderThreadContext* ctx);
// Bit position of the rbsp_stop_one_bit (the last 1 bit of the RBSP), -1 without one.
int64_t StopBitPosition(const StreamReader* r);
// 1 when the 256 luma samples of the picture's top-left macroblock all equal its first.
uint32_t FirstMbIsUniform(const PictureRecord* pic);
// The picture is not to be shown and is in error.
void MarkPictureInError(DecoderThreadContext* ctx);
// At the first slice of a picture: CABAC mvd edges, the slice map, the picture's motion
// rows (unless profile_idc 66), the cache pointers and the picture's progress.
void ResetSliceMbState(DecoderThreadContext* ctx);
// Prepares the record of MbCache::mb_addr (inline: the loop runs it per macroblock).
inline void InitMbRecord(DecoderThreadContext* ctx) {
    MbRecord* mb = &ctx->mb_records[ctx->mb_cache[0]->mb_addr];
    const SliceHeaderRecord* sh = ctx->slice_header;
    mb->qp = ctx->qp;
    mb->intra_chroma_pred_mode = 0;
    mb->mb_kind = 0;
    mb->coded_block_pattern = 0;
    mb->coded_4x4_mask = 0;
    mb->transform_size_8x8_flag = 0;
    mb->disable_deblocking_filter_idc = int32_t(sh->disable_deblocking_filter_idc);
    mb->filter_offset_a = sh->filter_offset_a;
    mb->filter_offset_b = sh->filter_offset_b;
    ctx->transform_8x8_allowed = ctx->transform_8x8_mode_flag;
}
// The reader takes over the slice reader's position (CABAC).
void AttachSyntaxReader(DecoderThreadContext* ctx);
// Next macroblock: 0 to go on (its address in MbCache::mb_addr), 1 at the end of the
// slice or picture, -1 when a skip run reaches past the picture.
int AdvanceMacroblock(DecoderThreadContext* ctx, int may_end);

// The slice data of the slice whose header the context holds, for pictures without
// MBAFF (frames and field pictures) and MBAFF frames: 0 when the slice ended normally or
// was left out, -1 on error.
int32_t DecodeSliceData(H264Decoder* decoder, DecoderThreadContext* ctx, int first_slice);
