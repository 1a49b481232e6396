// The 8-wide neighbour caches both roads' macroblock layers share: one layout of 8
// columns per row, entry = 8 x row + column:
//   row 0, columns 4-7: bottom blocks of neighbour B;  entry 3: bottom-right block of D;
//   rows 1-4, column 3: right blocks of neighbour A;   rows 1-4, columns 4-7: the
//   macroblock's own 16 luma blocks (BlockCachePos);   entry 8: bottom-left block of C;
//   column 2, rows 0-3: the above-left neighbour of the left-column block of the row
//   below (outside MBAFF a copy of column 3 of the same row).
// Chroma (non-zero counts and coded flags only): Cb blocks 9, 10, 17, 18 with top 1, 2
// and left 8, 16; Cr blocks 33, 34, 41, 42 with top 25, 26 and left 32, 40.
// Entries 14, 16, 24, 30, 32 are upper-right positions decoded later: never available.
#pragma once

#include <cstdint>

#include "entropy/block_cache_pos.h"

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
