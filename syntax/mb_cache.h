// The cache of the macroblock being decoded, beside the neighbour caches of
// DecoderThreadContext (mv_cache, mvd_cache, ref_idx_cache, direct_cache, nnz_cache),
// whose layout mb/neighbour_cache.h gives.
//
// Parsing and reconstruction of a macroblock share the cache: the entropy readers write
// dequantised coefficients into cleared blocks, reconstruction clears every block it
// consumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entropy/block_cache_pos.h"
#include "mb/intra_avail.h"
#include "mb/neighbour_cache.h"

struct MbCache {
    int32_t mb_x, mb_y;    // macroblock column and row
    int32_t mb_x4, mb_y4;  // column and row of its first 4x4 block
    // Dequantised coefficients: luma 4x4 blocks 0-15 in decoding order, Cb 16-19, Cr
    // 20-23 (raster); inside a block column-major (4x + y; an 8x8 block q is one group
    // of 64 at block 4q, 8x + y). I_PCM: samples row by row, luma (x, y) at 16y + x, Cb
    // at 16(16 + y) + x, Cr at 16(16 + y) + 8 + x.
    alignas(16) int16_t coeffs[24][16];
    uint32_t mb_addr;  // address of the current macroblock
    // Intra sample availability: top-left, top, top-right, left; bit 15 - k for luma
    // block k (shift the mask left by k and test 0x8000).
    uint32_t intra_avail[4];
    // Intra 4x4 / 8x8 modes in the cache layout; -1 = not available.
    int8_t intra_mode_cache[kCacheEntries];
};

static_assert(offsetof(MbCache, coeffs) == 16);
static_assert(offsetof(MbCache, mb_y) == 4 && offsetof(MbCache, mb_x4) == 8 && offsetof(MbCache, mb_y4) == 12);
static_assert(offsetof(MbCache, mb_addr) == 16 + 24 * 16 * 2);

// The position fields from the column and row bytes at `position` (the position table's
// entry): two 8-byte stores, the 4x4 units a shift of the macroblock units (both halves
// stay below 2^30). Returns the row.
inline int32_t SetMbPosition(MbCache* cache, const uint8_t* position) {
    const uint64_t xy = uint64_t(position[0]) | uint64_t(position[1]) << 32;
    const uint64_t xy4 = xy << 2;
    std::memcpy(&cache->mb_x, &xy, 8);
    std::memcpy(&cache->mb_x4, &xy4, 8);
    return int32_t(position[1]);
}
