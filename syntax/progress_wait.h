// The wait of a worker on another worker's picture: polls the picture's progress word
// (decoded_mb_rows) with 1 ms sleeps and no lock, until it passes or the decoder stalls.
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct PictureRecord;

// 0 once ref's progress is above `above` (a complete picture always is); -1 on a stall
// (neither ref nor any worker progressed for the context's reference stall limit, logged
// at level 3), or at the first poll that finds ref's buffer holding a picture decoded
// after the context's DOC (the reference is gone).
int32_t WaitForProgress(const DecoderThreadContext* ctx, const PictureRecord* ref, int32_t above);
