// The wait of inter prediction on a reference picture that another worker may still be
// decoding: the reference's progress word (PictureRecord::decoded_mb_rows) is polled
// with 1 ms sleeps until it covers the rows a block reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"

// need: the clamped first luma row of the block plus its rows plus 16; the rows are
// readable once need < 16 x progress. True when they are, and the record still holds a
// picture decoded before the current one. Otherwise (a stall: neither the reference nor
// any worker progressed for ReferenceStallMs, with a level-3 line; or the record taken by
// a picture later in decode order) the current picture's entry is marked in error and the
// result is false: the block must not be read.
bool WaitForReferenceRows(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need);

// The same wait, giving 16 x the progress that let the rows be read (above need: every
// later need below it is readable too while the record holds the same picture), or 0
// when they must not be read. A reference whose progress already covers the rows costs
// one acquire load and the DOC test, inline.
int32_t WaitForReferenceRowsSlow(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need);

// The record's DOC is rewritten when its buffer is given to a new picture while this
// worker reads it.
inline bool HoldsLaterPicture(const DecoderThreadContext* ctx, PictureRecord* ref) {
    return ctx->DOC < std::atomic_ref<int32_t>(ref->DOC).load(std::memory_order_relaxed);
}

inline int32_t WaitForReferenceLimit(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need) {
    // The progress is read before the DOC: a buffer given to a later picture has its DOC
    // set before its progress starts again, so a passing progress of that picture is
    // caught by the DOC test that follows.
    const int32_t limit = 16 * ref->decoded_mb_rows.load(std::memory_order_acquire);
    if (need < limit && !HoldsLaterPicture(ctx, ref)) return limit;
    return WaitForReferenceRowsSlow(ctx, ref, need);
}

// The stall limit of the context's waits on reference pictures: kStallLimitMs with full
// quality, kReferenceStallLimitMs otherwise (and outside a decoder).
uint32_t ReferenceStallMs(const DecoderThreadContext* ctx);
