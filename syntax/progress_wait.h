// The wait of a worker on another worker's picture: polls the picture's progress word
// (decoded_mb_rows) with 1 ms sleeps and no lock, until it passes or the decoder stalls.
#pragma once

#include <atomic>
#include <cstdint>

#include "dpb/picture_record.h"

struct DecoderThreadContext;

// The wait once ref's progress was found not above `above`.
int32_t WaitForProgressRows(const DecoderThreadContext* ctx, const PictureRecord* ref, int32_t above);

// 0 once ref's progress is above `above` (a complete picture always is); -1 on a stall
// (neither ref nor any worker progressed for the context's reference stall limit, logged
// at level 3), or at the first poll that finds ref's buffer holding a picture decoded
// after the context's DOC (the reference is gone). The first look is inline: a reference
// that is already there, as every one is at one thread, costs a load and a compare.
inline int32_t WaitForProgress(const DecoderThreadContext* ctx, const PictureRecord* ref, int32_t above) {
    if (ref->decoded_mb_rows.load(std::memory_order_acquire) > above) return 0;
    return WaitForProgressRows(ctx, ref, above);
}
