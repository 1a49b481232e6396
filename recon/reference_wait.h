// The wait of inter prediction on a reference picture that another worker may still be
// decoding: the reference's progress word (PictureRecord::decoded_mb_rows) is polled
// with 1 ms sleeps until it covers the rows a block reads.
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct PictureRecord;

// need: the clamped first luma row of the block plus its rows plus 16; the rows are
// readable once need < 16 x progress. True when they are, and the record still holds a
// picture decoded before the current one. Otherwise (a stall: neither the reference nor
// any worker progressed for ReferenceStallMs, with a level-3 line; or the record taken by
// a picture later in decode order) the current picture's entry is marked in error and the
// result is false: the block must not be read.
bool WaitForReferenceRows(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need);

// The stall limit of the context's waits on reference pictures: kStallLimitMs with full
// quality, kReferenceStallLimitMs otherwise (and outside a decoder).
uint32_t ReferenceStallMs(const DecoderThreadContext* ctx);
