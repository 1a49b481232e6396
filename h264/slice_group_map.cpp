/*
 * Assigns slice groups to the map units of a picture and links each unit to the next one of its
 * group. Build computes the size, grows the buffers if needed, lets FillMap write one group per
 * map unit, spreads the result to macroblocks for two-row units, and finally derives next_in_group
 * from the finished map. NextMbInSliceGroup answers from that array, so a change to map needs the
 * links rebuilt.
 */
#include "h264/slice_group_map.h"

#include <algorithm>
#include <new>

H264MbToSliceGroup::~H264MbToSliceGroup() {
    delete[] map;
    delete[] next_in_group;
}

namespace {

// Types 0 to 6 of clauses 8.2.2.1 to 8.2.2.7 into m[0..size). false when the parameters
// lie outside the picture.
bool FillMap(uint32_t* m, const PpsRecord* pps, uint32_t w, uint32_t h, uint32_t cycle) {
    const uint32_t size = w * h;
    const uint32_t groups = pps->num_slice_groups_minus1 + 1;
    if (groups == 1 || groups > kMaxSliceGroups) {
        std::fill(m, m + size, 0u);
        return groups == 1;
    }
    const uint32_t dir = pps->slice_group_change_direction_flag ? 1 : 0;
    const uint64_t rate = uint64_t(pps->slice_group_change_rate_minus1) + 1;
    // Multiplied in 64 bits and capped at the picture size, so a large cycle cannot wrap. Cycle 3
    // at rate 10 in 99 units gives 30.
    const uint32_t units0 = uint32_t(std::min<uint64_t>(uint64_t(cycle) * rate, size));
    // Types 4 and 5 switch group at this unit. Of 99 units with units0 30 and direction 1, the
    // first 69 join group 1 and the last 30 group 0, so group 0 has units0 units in either
    // direction.
    const uint32_t upper_left = dir ? size - units0 : units0;

    switch (pps->slice_group_map_type) {
    case 0: {  // interleaved
        uint32_t i = 0;
        do {
            for (uint32_t g = 0; g < groups && i < size; ++g) {
                uint64_t run = uint64_t(pps->run_length_minus1[g]) + 1;
                uint32_t end = uint32_t(std::min<uint64_t>(i + run, size));
                std::fill(m + i, m + end, g);
                i = end;
            }
        } while (i < size);
        return true;
    }
    case 1:  // dispersed
        // Half the group count shifts each row: 2 groups and width 4 give 0 1 0 1, then 1 0 1 0.
        for (uint32_t i = 0; i < size; ++i)
            m[i] = ((i % w) + (((i / w) * groups) / 2)) % groups;
        return true;
    case 2: {  // foreground with left-over
        std::fill(m, m + size, groups - 1);
        // Runs from the highest group down so that the lower group wins where rectangles overlap.
        for (uint32_t g = groups - 1; g-- > 0;) {
            uint32_t tl = pps->top_left[g], br = pps->bottom_right[g];
            if (tl >= size || br >= size) return false;
            uint32_t y0 = tl / w, x0 = tl % w, y1 = br / w, x1 = br % w;
            for (uint32_t y = y0; y <= y1; ++y)
                for (uint32_t x = x0; x <= x1; ++x) m[y * w + x] = g;
        }
        return true;
    }
    case 3: {  // box-out
        std::fill(m, m + size, 2u);
        int32_t x = int32_t(w - dir) / 2, y = int32_t(h - dir) / 2;
        int32_t left = x, top = y, right = x, bottom = y;
        int32_t x_dir = int32_t(dir) - 1, y_dir = int32_t(dir);
        const int32_t wi = int32_t(w), hi = int32_t(h);
        // Spirals out from the centre. Only vacant units advance k, because the path revisits
        // units where the box is clamped at a picture edge; the first units0 taken become group 0,
        // the rest group 1.
        for (uint32_t k = 0; k < size;) {
            bool vacant = m[y * wi + x] == 2;
            if (vacant) m[y * wi + x] = k >= units0 ? 1 : 0;
            // On reaching a side of the box, the walk pushes that side out by one and turns:
            // clockwise for direction 0, the other way for 1.
            if (x_dir == -1 && x == left) {
                left = std::max(left - 1, 0);
                x = left;
                x_dir = 0;
                y_dir = 2 * int32_t(dir) - 1;
            } else if (x_dir == 1 && x == right) {
                right = std::min(right + 1, wi - 1);
                x = right;
                x_dir = 0;
                y_dir = 1 - 2 * int32_t(dir);
            } else if (y_dir == -1 && y == top) {
                top = std::max(top - 1, 0);
                y = top;
                x_dir = 1 - 2 * int32_t(dir);
                y_dir = 0;
            } else if (y_dir == 1 && y == bottom) {
                bottom = std::min(bottom + 1, hi - 1);
                y = bottom;
                x_dir = 2 * int32_t(dir) - 1;
                y_dir = 0;
            } else {
                x += x_dir;
                y += y_dir;
            }
            k += vacant ? 1 : 0;
        }
        return true;
    }
    case 4:  // raster scan
        for (uint32_t i = 0; i < size; ++i) m[i] = i < upper_left ? dir : 1 - dir;
        return true;
    case 5: {  // wipe
        uint32_t k = 0;
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t y = 0; y < h; ++y, ++k) m[y * w + x] = k < upper_left ? dir : 1 - dir;
        return true;
    }
    case 6:  // explicit
        // A larger id map is accepted; its first size entries are used.
        if (!pps->slice_group_id || uint64_t(pps->pic_size_in_map_units_minus1) + 1 < size)
            return false;
        for (uint32_t i = 0; i < size; ++i) m[i] = pps->slice_group_id[i];
        return true;
    default:
        return false;
    }
}

}  // namespace

int H264MbToSliceGroup::Build(const PpsRecord* pps, const SpsRecord* sps,
                              uint32_t slice_group_change_cycle, uint32_t unit_mb_rows) {
    change_cycle = slice_group_change_cycle;
    width = sps ? sps->pic_width_in_mbs_minus1 + 1 : 0;
    height = sps ? sps->pic_height_in_map_units_minus1 + 1 : 0;
    const uint32_t rows = unit_mb_rows == 2 ? 2 : 1;
    const uint32_t units = width * height;
    if (!pps || !sps || width > kMaxPicWidthInMbs || height > kMaxFrameHeightInMbs) {
        map_size = 0;
        return -1;
    }
    map_size = units * rows;
    // Buffers only grow, so a smaller picture reuses them. On a failed allocation both are freed
    // and capacity_ drops to 0, so a later Build tries again.
    if (map_size > capacity_) {
        delete[] map;
        delete[] next_in_group;
        map = new (std::nothrow) uint32_t[map_size];
        next_in_group = new (std::nothrow) uint32_t[map_size];
        capacity_ = map && next_in_group ? map_size : 0;
        if (!capacity_) {
            delete[] map;
            delete[] next_in_group;
            map = next_in_group = nullptr;
            map_size = 0;
            return -1;
        }
    }
    int result = 0;
    if (!FillMap(map, pps, width, height, change_cycle)) {
        std::fill(map, map + map_size, 0u);
        result = -1;
    } else if (rows == 2) {
        // Macroblock i lies in unit (i / (2 * width)) * width + i % width; that unit never
        // comes after i, so the expansion runs in place from the end.
        for (uint32_t i = map_size; i-- > 0;) map[i] = map[(i / (2 * width)) * width + i % width];
    }
    // The walk: for each unit the next one of its group, found from the end backwards.
    uint32_t last_seen[256];
    // map_size stands for no later unit. Groups 0 1 0 1 give links 2 3 4 4.
    std::fill(last_seen, last_seen + 256, map_size);
    for (uint32_t i = map_size; i-- > 0;) {
        uint32_t g = map[i] & 0xFF;  // type-6 ids are below 8; the mask keeps it in bounds
        next_in_group[i] = last_seen[g];
        last_seen[g] = i;
    }
    return result;
}
