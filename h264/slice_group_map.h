// Map-unit-to-slice-group map of a picture with flexible macroblock ordering (clause
// 8.2.2, slice_group_map_type 0 to 6) and the walk to the next macroblock of a group.
//
// A map unit is one macroblock in sequences with frame_mbs_only_flag 1 and in field
// pictures, a macroblock pair in MBAFF frames (the caller walks pairs), and two
// macroblocks one above the other in other frames of field-capable sequences, where
// Build expands the map to macroblocks (clause 8.2.2.8).
#pragma once

#include <cstdint>

#include "h264/parameter_sets.h"

class H264MbToSliceGroup {
public:
    H264MbToSliceGroup() = default;
    virtual ~H264MbToSliceGroup();
    H264MbToSliceGroup(const H264MbToSliceGroup&) = delete;
    H264MbToSliceGroup& operator=(const H264MbToSliceGroup&) = delete;

    // Rebuilds the map for pps, sps and slice_group_change_cycle. 0, or -1 when the
    // parameters describe a map outside the picture (a type-2 rectangle beyond it, a
    // type-6 map smaller than it) or memory is exhausted; the map then puts every unit in
    // group 0 (or is empty, map_size 0, without memory), so that walking it stays in
    // bounds.
    // unit_mb_rows 2 expands the map to the macroblocks of a frame whose map units are
    // vertical macroblock pairs (map_size, NextMbInSliceGroup then count macroblocks).
    int Build(const PpsRecord* pps, const SpsRecord* sps, uint32_t slice_group_change_cycle,
              uint32_t unit_mb_rows = 1);

    // The next map unit after n in the slice group of n, or map_size when there is none
    // (also for n at or beyond map_size). One table look-up.
    uint32_t NextMbInSliceGroup(uint32_t n) const { return n < map_size ? next_in_group[n] : map_size; }

    uint32_t* map = nullptr;            // slice group per map unit; null until built
    uint32_t map_size = 0;              // entries of map: width * height * unit_mb_rows
    uint32_t width = 0;                 // PicWidthInMbs
    uint32_t height = 0;                // PicHeightInMapUnits
    uint32_t change_cycle = 0;          // slice_group_change_cycle of the map
    uint32_t* next_in_group = nullptr;  // NextMbInSliceGroup per map unit

private:
    uint32_t capacity_ = 0;  // entries allocated in map and next_in_group
};
