// The DistScaleFactor table of a B slice with temporal direct prediction, filled once per
// slice for the host's macroblock layer: list 0 at [j]; in an MBAFF frame also the field
// lists of top macroblocks at [64 + j] and of bottom macroblocks at [128 + j] (entry 2k
// the field of list-0 frame k with the macroblock's parity, 2k + 1 the other field).
// kNoDistScale where the two references have the same order count.
#pragma once

#include <cstdint>

#include "dxva/slice_header_record.h"

struct SurfaceRecord;

constexpr uint32_t kDistScaleEntries = 192;

// A slice's lists 0 and 1 as built: entries with their structure bytes.
struct DistScaleLists {
    SurfaceRecord* const* pictures[2];
    const uint8_t* structures[2];
    uint32_t length[2];
};

// current_poc: the counts of the picture being decoded (PicOrderCnt of its structure,
// TopFieldOrderCnt, BottomFieldOrderCnt).
void FillDistScaleTable(const int32_t current_poc[3], bool mbaff, const DistScaleLists& lists,
                        int32_t table[kDistScaleEntries]);
