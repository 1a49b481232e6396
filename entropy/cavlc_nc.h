// nC of coeff_token for block 0-23 from the 8-wide non-zero-count cache: nA + nB with
// 64 for a missing neighbour, so both there give the rounded mean, one there its count
// (64 + n masked), none 0 (clause 9.2.1). It runs for every coded block.
#pragma once

#include <cstdint>

#include "entropy/block_cache_pos.h"

// nC from the sum of the two counts (0 to 128).
constexpr int TotalCoeffPredictorOfSum(int n) { return (n < 64 ? (n + 1) >> 1 : n) & 31; }

inline int TotalCoeffCountSum(const uint8_t* nnz, int32_t block) {
    const int p = BlockCachePos[block];
    return nnz[p - 1] + nnz[p - 8];
}

inline int TotalCoeffPredictor(const uint8_t* nnz, int32_t block) {
    return TotalCoeffPredictorOfSum(TotalCoeffCountSum(nnz, block));
}
