// The wait of inter prediction on a reference picture that another worker may still be
// decoding: the reference's progress word (PictureRecord::decoded_mb_rows) is polled
// with 1 ms sleeps until it covers the rows a block reads.
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct PictureRecord;

// Polls after which a wait gives up.
constexpr int32_t kRefWaitPolls = 2000;

// need: the clamped first luma row of the block plus its rows plus 16; the rows are
// readable once need < 16 x progress. True when they are, and the record still holds a
// picture decoded before the current one. Otherwise (more than kRefWaitPolls polls, with
// a level-4 line; or the record taken by a picture later in decode order) the current
// picture's entry is marked in error and the result is false: the block must not be read.
bool WaitForReferenceRows(DecoderThreadContext* ctx, PictureRecord* ref, int32_t need);
