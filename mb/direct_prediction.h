// The arithmetic of direct prediction shared by both roads' macroblock layers (clause
// 8.4.1.2): spatial reference indices and predictors from the neighbour caches, the
// co-located block's colZeroFlag, the temporal vectors (their DistScaleFactor in
// mb/dist_scale_factor.h), and the vertical scaling of co-located vectors between frame
// and field macroblocks. Vectors are 32-bit words, x in the low and y in the high 16
// bits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mb/dist_scale_factor.h"
#include "mb/mv_prediction.h"

[[gnu::always_inline]] inline int32_t PackMv(int32_t x, int32_t y) { return int32_t((uint32_t(x) & 0xFFFFu) | (uint32_t(y) << 16)); }
[[gnu::always_inline]] inline int16_t MvX(int32_t v) { return int16_t(v & 0xFFFF); }
[[gnu::always_inline]] inline int16_t MvY(int32_t v) { return int16_t(uint32_t(v) >> 16); }
// The vector word into a cache entry {x, y}: on the little-endian targets its bytes are
// the entry's, so one 32-bit store writes both halves.
[[gnu::always_inline]] inline void StoreMv(int16_t* entry, int32_t v) { std::memcpy(entry, &v, 4); }
// The vector word into two neighbouring cache entries.
[[gnu::always_inline]] inline void StoreMvPair(int16_t* first, int32_t v) {
    const uint64_t pair = uint64_t(uint32_t(v)) * 0x100000001ull;
    std::memcpy(first, &pair, 8);
}

// The smaller of two reference indices that are both 0 or more, else the larger.
[[gnu::always_inline]] inline int32_t MinPositive(int32_t a, int32_t b) {
    return (a >= 0 && b >= 0) ? (a < b ? a : b) : (a > b ? a : b);
}

// Spatial direct reference index and predictor of one list from a whole-macroblock
// load of its caches (A 11, B 4, C 8 or D 3): the reference is negative when no
// neighbour uses the list, and the vector is then 0. kStale as for the predictors.
struct SpatialDirectList {
    int32_t ref;
    int32_t mv;
};

template <bool kStale>
[[gnu::always_inline]] inline SpatialDirectList PredictSpatialDirectList(const int8_t* refs, const int16_t (*mvs)[2]) {
    const int c = refs[kCacheC] == kRefUnavailable ? kCacheD : kCacheC;
    const int32_t ra = refs[kCacheA], rb = refs[kCacheB], rc = refs[c];
    // MinPositive of the three as two unsigned minimums: as unsigned words the negative
    // markers sort above every index, so the smallest word is the smallest index when
    // there is one; with none the result is the largest marker.
    const uint32_t ua = uint32_t(ra), ub = uint32_t(rb), uc = uint32_t(rc);
    const uint32_t m = ua < ub ? ua : ub;
    const int32_t low = int32_t(m < uc ? m : uc);
    if (low < 0) {
        const int32_t hi = ra > rb ? ra : rb;
        return {hi > rc ? hi : rc, 0};
    }
    const int32_t ref = low;
    int16_t mv[2];
    PredictFromNeighbours<kStale>(refs, mvs, ref, kCacheA, kCacheB, c, mv);
    return {ref, PackMv(mv[0], mv[1])};
}

// The co-located block is still: reference index 0 and both components in -1..1. Its
// colZeroFlag also needs the first list-1 picture to be a short-term reference.
// Branch-free: each range test as one unsigned comparison.
[[gnu::always_inline]] inline bool ColocatedStill(int32_t ref_col, int16_t x, int16_t y) {
    return (ref_col == 0) & (uint32_t(int32_t(x) + 1) <= 2u) & (uint32_t(int32_t(y) + 1) <= 2u);
}
[[gnu::always_inline]] inline bool ColZeroFlag(bool list1_first_long_term, int32_t ref_col, int32_t mv_col) {
    return !list1_first_long_term && ColocatedStill(ref_col, MvX(mv_col), MvY(mv_col));
}

// Temporal direct vectors from the co-located vector (x, y already scaled for a
// frame/field mix): scaled by dsf, or the co-located vector and (0, 0) for a zero
// distance or a long-term list-0 picture. Each component keeps its low 16 bits.
[[gnu::always_inline]] inline void TemporalDirectMv(int32_t dsf, bool ref0_long_term, int16_t col_x, int16_t col_y,
                                                    int32_t* mv_l0, int32_t* mv_l1) {
    if (dsf != kNoDistScale && !ref0_long_term) {
        const int32_t x = (dsf * col_x + 128) >> 8;
        const int32_t y = (dsf * col_y + 128) >> 8;
        *mv_l0 = PackMv(x, y);
        *mv_l1 = PackMv(x - col_x, y - col_y);
    } else {
        *mv_l0 = PackMv(col_x, col_y);
        *mv_l1 = 0;
    }
}

// Vertical component of a co-located vector for the current macroblock: doubled when
// the co-located block is a field block and the current one a frame block, halved
// toward zero the other way round (-3 becomes -1).
enum ColocatedScale : int8_t {
    kColocatedSame = 0,
    kColocatedFieldToFrame = 1,
    kColocatedFrameToField = -1,
};

[[gnu::always_inline]] inline int16_t ScaleColocatedY(int16_t y, ColocatedScale s) {
    if (s == kColocatedFieldToFrame) return int16_t(int32_t(y) * 2);
    if (s == kColocatedFrameToField) return int16_t(int32_t(y) / 2);
    return y;
}

// A frame macroblock over a field-coded co-located pair takes the field nearer in order
// count, the bottom one on a tie.
[[gnu::always_inline]] inline bool ColocatedTopFieldNearer(int32_t poc_current, int32_t poc_top, int32_t poc_bottom) {
    return std::abs(poc_current - poc_top) < std::abs(poc_current - poc_bottom);
}
