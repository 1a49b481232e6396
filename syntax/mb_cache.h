// The cache of the macroblock being decoded and the layout of the neighbour caches of
// DecoderThreadContext (mv_cache, mvd_cache, ref_idx_cache, direct_cache, nnz_cache).
//
// Neighbour caches share one layout of 8 columns per row, entry = 8 x row + column:
//   row 0, columns 4-7: bottom blocks of neighbour B;  entry 3: bottom-right block of D;
//   rows 1-4, column 3: right blocks of neighbour A;   rows 1-4, columns 4-7: the
//   macroblock's own 16 luma blocks;                   entry 8: bottom-left block of C;
//   column 2, rows 0-3: neighbour D of the left-column blocks in rows 1-4 (without
//   MBAFF a copy of column 3 of the same row).
// Chroma (non-zero counts only): Cb blocks 9, 10, 17, 18 with top 1, 2 and left 8, 16;
// Cr blocks 33, 34, 41, 42 with top 25, 26 and left 32, 40. BlockCachePos gives the
// entry of each block.
//
// Parsing and reconstruction of a macroblock share the cache: the entropy readers write
// dequantised coefficients into cleared blocks, reconstruction clears every block it
// consumes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/block_cache_pos.h"
#include "mb/intra_avail.h"

// Entries of the neighbours of the macroblock's first block (entry 12).
constexpr int kCacheA = 11;  // left
constexpr int kCacheB = 4;   // top
constexpr int kCacheC = 8;   // top-right
constexpr int kCacheD = 3;   // top-left

// Reference cache markers.
constexpr int8_t kRefUnused = -1;       // the block does not use the list (or is intra)
constexpr int8_t kRefUnavailable = -2;  // outside the picture or slice, or not decoded yet
// Non-zero-count cache marker of a missing neighbour.
constexpr uint8_t kNnzUnavailable = 64;

// Entries per list of the motion caches, and of the non-zero-count cache.
constexpr int kCacheEntries = 40;
constexpr int kNnzCacheEntries = 48;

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
static_assert(offsetof(MbCache, mb_addr) == 16 + 24 * 16 * 2);
