// Steps of the slice-data loops (decoder/slice_data.cpp), shared with the MBAFF loop.
#pragma once

#include "decoder/decoder_thread_context.h"

inline bool HasSliceGroups(const DecoderThreadContext* ctx) {
    return ctx->active_pps->num_slice_groups_minus1 > 0;
}

// At the first slice of a picture: CABAC mvd edges, the slice map, the picture's motion
// rows (unless profile_idc 66), the cache pointers and the picture's progress.
void ResetSliceMbState(DecoderThreadContext* ctx);
// Prepares the record of MbCache::mb_addr.
void InitMbRecord(DecoderThreadContext* ctx);
// The reader takes over the slice reader's position (CABAC).
void AttachSyntaxReader(DecoderThreadContext* ctx);
// Next macroblock: 0 to go on (its address in MbCache::mb_addr), 1 at the end of the
// slice or picture, -1 when a skip run reaches past the picture.
int AdvanceMacroblock(DecoderThreadContext* ctx, int may_end);
