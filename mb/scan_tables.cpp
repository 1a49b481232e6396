// Coefficient scans and block tables of the macroblock residual. Positions inside a
// block are column-major (4x + y, 8x + y); each scan maps a scan index to a position.
#include "mb/scan_tables.h"

// 4x4 zig-zag (frame) and field scans, Table 8-12 (clause 8.5.6).
const uint8_t CoeffScan4x4[2][16] = {
    {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15},
    {0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

// 8x8 zig-zag (frame) and field scans, Table 8-13 (clause 8.5.7).
// clang-format off
const uint8_t CoeffScan8x8[2][64] = {
    {
         0,  8,  1,  2,  9, 16, 24, 17, 10,  3,  4, 11, 18, 25, 32, 40,
        33, 26, 19, 12,  5,  6, 13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
        28, 21, 14,  7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
        23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
    },
    {
         0,  1,  2,  8,  9,  3,  4, 10, 16, 11,  5,  6,  7, 12, 17, 24,
        18, 13, 14, 15, 19, 25, 32, 26, 20, 21, 22, 23, 27, 33, 40, 34,
        28, 29, 30, 31, 35, 41, 48, 42, 36, 37, 38, 39, 43, 49, 50, 44,
        45, 46, 47, 51, 56, 57, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63,
    },
};
// clang-format on

// CoeffScan8x8 dealt out to the four interleaved 4x4 reads of a CAVLC 8x8 block
// (clause 7.3.5.3.2): entry [f][i][k] = CoeffScan8x8[f][4k + i].
const uint8_t CoeffScan8x8Cavlc[2][4][16] = {
    {
        {0, 9, 10, 18, 33, 5, 27, 56, 28, 15, 43, 51, 23, 52, 46, 61},
        {8, 16, 3, 25, 26, 6, 34, 49, 21, 22, 50, 44, 31, 59, 39, 62},
        {1, 24, 4, 32, 19, 13, 41, 42, 14, 29, 57, 37, 38, 60, 47, 55},
        {2, 17, 11, 40, 12, 20, 48, 35, 7, 36, 58, 30, 45, 53, 54, 63},
    },
    {
        {0, 9, 16, 7, 18, 19, 20, 27, 28, 35, 36, 43, 45, 56, 54, 60},
        {1, 3, 11, 12, 13, 25, 21, 33, 29, 41, 37, 49, 46, 57, 55, 61},
        {2, 4, 5, 17, 14, 32, 22, 40, 30, 48, 38, 50, 47, 52, 58, 62},
        {8, 10, 6, 24, 15, 26, 23, 34, 31, 42, 39, 44, 51, 53, 59, 63},
    },
};

// Chroma DC value k to coefficient 0 of chroma block k of one component.
const uint8_t ChromaDcPos[16] = {0, 16, 32, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// luma4x4BlkIdx to 4 x row + column (clause 6.4.3).
const uint8_t BlockRasterIndex[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// clang-format off
const uint8_t NzCountCachePos[13] = {15, 23, 31, 39, 36, 37, 38, 10, 18, 17, 34, 42, 41};
// clang-format on
