// What an intra macroblock takes from its neighbours, shared by the neighbour loading
// and intra-mode reading of every syntax reader: the intra sample-availability masks,
// the neighbour entries of the intra mode cache, the predicted Intra4x4PredMode /
// Intra8x8PredMode (clause 8.3.1.1, 8.3.2.1) and the modes later neighbours need.
#pragma once

#include <cstdint>

struct DecoderThreadContext;

// The macroblock of MbCache::mb_addr, of MbKind kind, whose neighbours A, B, C, D have
// the MbKinds given (-1: not available): MbCache::intra_avail and, for I_NxN (kind 9),
// the neighbour entries of MbCache::intra_mode_cache. A neighbour serves intra
// prediction when it is available and intra, or inter without constrained_intra_pred.
void LoadIntraNeighbours(DecoderThreadContext* ctx, int32_t kind, int32_t kind_a, int32_t kind_b,
                         int32_t kind_c, int32_t kind_d);

// The mode of the block at cache entry p from the coded value: -1 for
// prev_intra_pred_mode_flag 1, else rem_intra_pred_mode. The predicted mode is the
// smaller neighbour mode, DC (2) when a neighbour has none.
inline int32_t IntraModeFromCoded(const int8_t* modes, int p, int32_t coded) {
    int32_t predicted = modes[p - 8] < modes[p - 1] ? modes[p - 8] : modes[p - 1];
    if (predicted < 0) predicted = 2;
    return coded < 0 ? predicted : (coded < predicted ? coded : coded + 1);
}

// The right column and bottom row of the finished I_NxN macroblock of MbCache::mb_addr
// into its DecoderThreadContext::intra_mode_records entry.
void StoreIntraModeRecord(DecoderThreadContext* ctx);
