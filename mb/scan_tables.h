// Coefficient scans and block tables of the macroblock residual, shared by both entropy
// readers. Positions inside a block are column-major (4x + y, 8x + y); index 0 of a
// scan's second dimension is frame (zig-zag), 1 field.
#pragma once

#include <cstdint>

extern const uint8_t CoeffScan4x4[2][16];
extern const uint8_t CoeffScan8x8[2][64];
// [f][i][k] = CoeffScan8x8[f][4k + i]: scan of the i-th interleaved CAVLC read.
extern const uint8_t CoeffScan8x8Cavlc[2][4][16];
// Chroma DC value k to coefficient 0 of chroma block k (stride 16), then zeros.
extern const uint8_t ChromaDcPos[16];
// luma4x4BlkIdx to its raster index 4 x row + column.
extern const uint8_t BlockRasterIndex[16];
// The 8-wide cache entries (entropy/block_cache_pos.h) of the CAVLC total_coeff values
// that later macroblocks predict nC from, in the order both roads keep them per
// macroblock: luma right column (top to bottom), luma bottom row (x 0-2), then Cb blocks
// 1, 3, 2 and Cr blocks 1, 3, 2.
extern const uint8_t NzCountCachePos[13];
