#include "h264/level_table.h"

#include <gtest/gtest.h>

namespace {

TEST(GetDpbSizeFromLevel, FramesByLevelAndPictureSize) {
    struct Case {
        uint32_t level, width_mbs, height_map_units, frame_mbs_only, frames;
        // clang-format off
    } cases[] = {
        {40, 120, 68, 1, 4},   // 1920x1088: 12582912 / 3133440
        {42, 120, 68, 1, 4},   // level 42 as 40 and 41
        {51, 120, 68, 1, 16},  // 22, capped
        {9, 120, 68, 1, 16},   // unknown levels take the largest size
        {50, 120, 68, 1, 13},
        {30, 45, 36, 1, 5},    // 720x576
        {30, 45, 18, 0, 5},    // the same frame as two fields
        {10, 11, 9, 1, 4},     // QCIF at level 1
        {11, 11, 9, 1, 9},
        {21, 22, 18, 1, 12},
        {31, 80, 45, 1, 5},
        {32, 80, 45, 1, 5},
    };
    // clang-format on
    for (const Case& c : cases) {
        SpsRecord s{};
        s.level_idc = c.level;
        s.pic_width_in_mbs_minus1 = c.width_mbs - 1;
        s.pic_height_in_map_units_minus1 = c.height_map_units - 1;
        s.frame_mbs_only_flag = c.frame_mbs_only;
        EXPECT_EQ(GetDpbSizeFromLevel(&s), c.frames) << "level " << c.level << " " << c.width_mbs;
    }
    EXPECT_EQ(GetDpbSizeFromLevel(nullptr), 0u);
}

}  // namespace
