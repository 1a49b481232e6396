// mb_type tables of the macroblock layer (clause 7.4.5, Tables 7-11, 7-13, 7-14).
#pragma once

#include <cstdint>

// Intra_16x16 coded_block_pattern by (mb_type - first I_16x16 type) / 4: chroma 0, 1, 2
// with luma 0, then with luma 15.
extern const int32_t Intra16x16Cbp[6];

// Prediction-list pairs of the B 16x8 and 8x16 types, entries 0-8: (first partition,
// second partition) as 1 L0, 2 L1, 3 Bi.
extern const uint8_t BPartitionLists[9][2];
