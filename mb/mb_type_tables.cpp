#include "mb/mb_type_tables.h"

// Table 7-11: CodedBlockPatternChroma 0, 1, 2 with CodedBlockPatternLuma 0, then 15.
const int32_t Intra16x16Cbp[6] = {0, 16, 32, 15, 31, 47};

// Table 7-14, mb_type 4 to 21 in pairs (16x8, 8x16): their two partitions' lists.
// clang-format off
const uint8_t BPartitionLists[9][2] = {
    {1, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3},
};
// clang-format on
