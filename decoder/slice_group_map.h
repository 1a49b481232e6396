// Map-unit-to-slice-group map of a picture with flexible macroblock ordering (clause
// 8.2.2, slice_group_map_type 0 to 6) and the walk to the next macroblock of a group.
//
// The map is indexed by map unit and used directly as the macroblock map: exact for
// sequences with frame_mbs_only_flag 1 and for field pictures, where a map unit is one
// macroblock.
#pragma once

#include <cstdint>

#include "decoder/parameter_sets.h"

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
    int Build(const PpsRecord* pps, const SpsRecord* sps, uint32_t slice_group_change_cycle);

    // The next map unit after n in the slice group of n, or map_size when there is none
    // (also for n at or beyond map_size). One table look-up.
    uint32_t NextMbInSliceGroup(uint32_t n) const { return n < map_size ? next_in_group[n] : map_size; }

    uint32_t* map = nullptr;      // slice group per map unit; null until built
    uint32_t map_size = 0;        // PicSizeInMapUnits = width * height
    uint32_t width = 0;           // PicWidthInMbs
    uint32_t height = 0;          // PicHeightInMapUnits
    uint32_t change_cycle = 0;    // slice_group_change_cycle of the map
    uint32_t* next_in_group = nullptr;  // NextMbInSliceGroup per map unit

private:
    uint32_t capacity_ = 0;  // entries allocated in map and next_in_group
};
