// Cache hints for the reference samples inter prediction reads, given at the parse of
// each inter macroblock from its motion: the rows its vectors reach four macroblocks
// further along the row, so that the macroblocks that follow, skipped ones among them,
// find the lines they first read already in the cache. Hints only: no sample depends
// on them.
#pragma once

struct DecoderThreadContext;
struct MbRecord;

// The parse's current macroblock (mb_cache[0]) once its motion is in the picture's
// rows: the motion of its first block, each list it uses.
void PrefetchInterMb(const DecoderThreadContext* ctx, const MbRecord* mb);
