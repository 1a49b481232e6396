// Motion-vector prediction of both roads' macroblock layers (clause 8.4.1.3 and the
// P_Skip motion of 8.4.1.1), from one list's neighbour caches (layout in
// mb/neighbour_cache.h): reference indices, kRefUnused or kRefUnavailable, and (x, y)
// vectors in quarter samples. A neighbour whose reference index is negative counts as
// the vector (0, 0). Loaders that store (0, 0) for such neighbours call the predictors
// with kStale false; loaders that leave their vectors as they were call them with
// kStale true, and the predictors then read those vectors as (0, 0) themselves.
#pragma once

#include <cstdint>

#include "mb/neighbour_cache.h"

[[gnu::always_inline]] inline int16_t Median3(int16_t a, int16_t b, int16_t c) {
    const int16_t lo = a < b ? a : b, hi = a < b ? b : a;
    return c < lo ? lo : (c > hi ? hi : c);
}

// The predictor from neighbours a, b, c (cache entries; D already in place of a missing
// C) for reference ref: the one neighbour that alone holds ref, else the median, in
// which a neighbour without a reference counts as (0, 0). The two cases that leave one
// or two neighbours without a reference (median with zeros) need no rule of their own.
template <bool kStale>
[[gnu::always_inline]] inline void PredictFromNeighbours(const int8_t* refs, const int16_t (*mvs)[2],
                                                         int32_t ref, int a, int b, int c, int16_t* mv) {
    const int match = int(refs[a] == ref) | int(refs[b] == ref) << 1 | int(refs[c] == ref) << 2;
    if (match == 1 || match == 2 || match == 4) {
        const int e = match == 1 ? a : (match == 2 ? b : c);
        mv[0] = mvs[e][0], mv[1] = mvs[e][1];
        return;
    }
    if constexpr (kStale) {
        const bool va = refs[a] >= 0, vb = refs[b] >= 0, vc = refs[c] >= 0;
        for (int k = 0; k < 2; ++k)
            mv[k] = Median3(va ? mvs[a][k] : int16_t(0), vb ? mvs[b][k] : int16_t(0),
                            vc ? mvs[c][k] : int16_t(0));
    } else {
        for (int k = 0; k < 2; ++k) mv[k] = Median3(mvs[a][k], mvs[b][k], mvs[c][k]);
    }
}

// Entry of neighbour C of the partition at entry p, width 4x4 columns, whose first
// block is block: D when C is not available (the left-column blocks 0, 2, 8, 10 find
// theirs in column 2).
[[gnu::always_inline]] inline int NeighbourCEntry(const int8_t* refs, int p, int block, int width) {
    const int c = p - 8 + width;
    if (refs[c] != kRefUnavailable) return c;
    return (block & 5) == 0 ? p - 10 : p - 9;
}

// The median predictor of the partition whose first block (decoding order) is block.
template <bool kStale>
[[gnu::always_inline]] inline void PredictMvMedian(const int8_t* refs, const int16_t (*mvs)[2], int32_t ref, int block,
                                                   int width, int16_t* mv) {
    const int p = BlockCachePos[block];
    const int a = p - 1, b = p - 8;
    const int c = NeighbourCEntry(refs, p, block, width);
    if (refs[b] == kRefUnavailable && refs[c] == kRefUnavailable) {
        const bool valid = !kStale || refs[a] >= 0;
        mv[0] = valid ? mvs[a][0] : int16_t(0);
        mv[1] = valid ? mvs[a][1] : int16_t(0);
        return;
    }
    PredictFromNeighbours<kStale>(refs, mvs, ref, a, b, c, mv);
}

// 16x8 partitions (block 0 upper, 8 lower): B, or A, when it shares the reference.
template <bool kStale>
[[gnu::always_inline]] inline void PredictMv16x8(const int8_t* refs, const int16_t (*mvs)[2], int32_t ref, int block,
                                                 int16_t* mv) {
    const int p = BlockCachePos[block];
    const int n = block == 0 ? p - 8 : p - 1;
    if (refs[n] == ref) {
        mv[0] = mvs[n][0], mv[1] = mvs[n][1];
        return;
    }
    PredictMvMedian<kStale>(refs, mvs, ref, block, 4, mv);
}

// 8x16 partitions (block 0 left, 4 right): A, or C (D when C is missing).
template <bool kStale>
[[gnu::always_inline]] inline void PredictMv8x16(const int8_t* refs, const int16_t (*mvs)[2], int32_t ref, int block,
                                                 int16_t* mv) {
    const int p = BlockCachePos[block];
    const int n = block == 0 ? p - 1 : NeighbourCEntry(refs, p, block, 2);
    if (refs[n] == ref) {
        mv[0] = mvs[n][0], mv[1] = mvs[n][1];
        return;
    }
    PredictMvMedian<kStale>(refs, mvs, ref, block, 2, mv);
}

// The P_Skip vector from the list-0 caches of a whole-macroblock load (A 11, B 4, C 8,
// D 3): (0, 0) without A or B, or when A or B is still with reference 0.
template <bool kStale>
[[gnu::always_inline]] inline void PredictPSkipMv(const int8_t* refs, const int16_t (*mvs)[2], int16_t* mv) {
    const int8_t ra = refs[kCacheA], rb = refs[kCacheB];
    const bool a_still = ra == 0 && mvs[kCacheA][0] == 0 && mvs[kCacheA][1] == 0;
    const bool b_still = rb == 0 && mvs[kCacheB][0] == 0 && mvs[kCacheB][1] == 0;
    if (ra == kRefUnavailable || rb == kRefUnavailable || a_still || b_still) {
        mv[0] = 0, mv[1] = 0;
        return;
    }
    const int c = refs[kCacheC] == kRefUnavailable ? kCacheD : kCacheC;
    PredictFromNeighbours<kStale>(refs, mvs, 0, kCacheA, kCacheB, c, mv);
}
