/*
 * Builds slice group maps from small hand-filled SPS and PPS records and compares them, as strings
 * of digits, with maps worked out by hand. Build takes the two records, the change cycle and, for
 * frames of a field-capable sequence, the macroblocks per map unit; it returns 0, or -1 for
 * parameters it refuses, and then leaves an all-zero map of the requested size. NextMbInSliceGroup
 * steps from one macroblock to the next of the same group and gives map_size when none follows.
 * Several tests rebuild one object to show that nothing of its earlier map remains.
 */
#include "h264/slice_group_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/aligned_memory.h"

namespace {

SpsRecord Picture(uint32_t w, uint32_t h) {
    SpsRecord s{};
    s.valid = 1;
    s.pic_width_in_mbs_minus1 = w - 1;
    s.pic_height_in_map_units_minus1 = h - 1;
    s.frame_mbs_only_flag = 1;
    return s;
}

PpsRecord Groups(uint32_t n, uint32_t type) {
    PpsRecord p{};
    p.valid = 1;
    p.num_slice_groups_minus1 = n - 1;
    p.slice_group_map_type = type;
    return p;
}

// One digit per unit keeps the columns aligned; H.264 has at most 8 groups, so a digit is enough.
// Rows are cut at m.width, so a wrong width also changes the string.
std::string MapOf(const H264MbToSliceGroup& m) {
    std::string s;
    for (uint32_t i = 0; i < m.map_size; ++i) {
        if (i && i % m.width == 0) s += '/';
        s += char('0' + m.map[i]);
    }
    return s;
}

TEST(H264MbToSliceGroup, HandWorkedMapsOfEveryType) {
    struct Case {
        const char* what;
        PpsRecord pps;
        uint32_t w, h, cycle;
        const char* map;
    };
    // A case holds its PPS by value, so the edits to p between two push_back calls do not reach
    // the cases already stored.
    std::vector<Case> cases;
    {
        PpsRecord p = Groups(2, 0);
        p.run_length_minus1[0] = 0;
        p.run_length_minus1[1] = 1;
        cases.push_back({"interleaved 1, 2", p, 4, 3, 0, "0110/1101/1011"});
        p.run_length_minus1[1] = 100;  // a run longer than the picture ends with it
        cases.push_back({"interleaved, long run", p, 4, 3, 0, "0111/1111/1111"});
    }
    cases.push_back({"dispersed, 2 groups", Groups(2, 1), 4, 2, 0, "0101/1010"});
    // Row y is shifted by y * groups / 2 in whole numbers: with 3 groups row 1 starts at 3 / 2 = 1
    // and row 2 at 6 / 2 = 3, which is group 0 again.
    cases.push_back({"dispersed, 3 groups", Groups(3, 1), 4, 3, 0, "0120/1201/0120"});
    {
        // Corners are raster addresses in a picture 5 wide. Unit (1,1) lies in both boxes and goes
        // to the lower group number, 0; units in no box get the last group, 2.
        PpsRecord p = Groups(3, 2);
        p.top_left[0] = 6;       // (1,1)
        p.bottom_right[0] = 8;   // (3,1)
        p.top_left[1] = 0;       // (0,0)
        p.bottom_right[1] = 11;  // (1,2)
        cases.push_back({"foreground, overlapping boxes", p, 5, 4, 0, "11222/10002/11222/22222"});
        p.top_left[0] = 4;  // (4,0) right of (3,1): no box
        cases.push_back({"foreground, empty box", p, 5, 4, 0, "11222/11222/11222/22222"});
    }
    {
        PpsRecord p = Groups(2, 3);
        cases.push_back({"box-out 3x3, one unit", p, 3, 3, 1, "111/101/111"});
        cases.push_back({"box-out 3x3, three units", p, 3, 3, 3, "011/001/111"});
        cases.push_back({"box-out 3x3, none", p, 3, 3, 0, "111/111/111"});
        p.slice_group_change_direction_flag = 1;
        cases.push_back({"box-out 3x3 counter-clockwise, three units", p, 3, 3, 3, "111/101/100"});
        cases.push_back({"box-out 4x2, all", p, 4, 2, 8, "0000/0000"});
    }
    {
        PpsRecord p = Groups(2, 4);
        // The rate is 2, so cycle 2 gives group 0 four units. Reversed, they are the last four of
        // the 12; an oversized product is clipped to the picture.
        p.slice_group_change_rate_minus1 = 1;
        p.slice_group_change_direction_flag = 1;
        cases.push_back({"raster, reversed", p, 4, 3, 2, "1111/1111/0000"});
        p.slice_group_change_direction_flag = 0;
        cases.push_back({"raster", p, 4, 3, 2, "0000/1111/1111"});
        cases.push_back({"raster, cycle beyond the picture", p, 4, 3, 0xFFFFFFFFu, "0000/0000/0000"});
    }
    {
        PpsRecord p = Groups(2, 5);
        // A wipe fills column by column: the fourth unit of group 0 is the top of column 1.
        cases.push_back({"wipe, one column", p, 4, 3, 3, "0111/0111/0111"});
        cases.push_back({"wipe, four units", p, 4, 3, 4, "0011/0111/0111"});
        p.slice_group_change_direction_flag = 1;
        cases.push_back({"wipe, reversed", p, 4, 3, 4, "1110/1110/1100"});
    }
    for (const Case& c : cases) {
        SpsRecord s = Picture(c.w, c.h);
        H264MbToSliceGroup m;
        EXPECT_EQ(m.Build(&c.pps, &s, c.cycle), 0) << c.what;
        EXPECT_EQ(m.map_size, c.w * c.h);
        EXPECT_EQ(m.change_cycle, c.cycle);
        EXPECT_EQ(MapOf(m), c.map) << c.what;
    }
}

TEST(H264MbToSliceGroup, ExplicitMapAndItsRefusals) {
    SpsRecord s = Picture(3, 2);
    PpsRecord p = Groups(3, 6);
    p.pic_size_in_map_units_minus1 = 5;
    p.slice_group_id = AlignedAlloc(6);
    const uint8_t ids[6] = {2, 0, 1, 1, 0, 2};
    for (int i = 0; i < 6; ++i) p.slice_group_id[i] = ids[i];
    H264MbToSliceGroup m;
    ASSERT_EQ(m.Build(&p, &s, 0), 0);
    EXPECT_EQ(MapOf(m), "201/102");
    EXPECT_EQ(m.NextMbInSliceGroup(0), 5u);
    EXPECT_EQ(m.NextMbInSliceGroup(2), 3u);
    EXPECT_EQ(m.NextMbInSliceGroup(5), 6u);

    // A map smaller than the active picture is refused, not read beyond its end.
    SpsRecord bigger = Picture(3, 3);
    // The explicit list holds 6 ids and the picture needs 9.
    EXPECT_EQ(m.Build(&p, &bigger, 0), -1);
    EXPECT_EQ(MapOf(m), "000/000/000");
    EXPECT_EQ(m.NextMbInSliceGroup(4), 5u);
    AlignedFree(p.slice_group_id);

    // A box corner outside the picture.
    PpsRecord fg = Groups(2, 2);
    fg.top_left[0] = 1;
    fg.bottom_right[0] = 6;  // the picture has units 0..5
    EXPECT_EQ(m.Build(&fg, &s, 0), -1);
    EXPECT_EQ(MapOf(m), "000/000");
    fg.bottom_right[0] = 5;
    EXPECT_EQ(m.Build(&fg, &s, 0), 0);
    EXPECT_EQ(MapOf(m), "100/100");
}

TEST(H264MbToSliceGroup, NextMacroblockWalk) {
    SpsRecord s = Picture(4, 2);
    PpsRecord p = Groups(2, 1);  // 0101/1010
    H264MbToSliceGroup m;
    EXPECT_EQ(m.NextMbInSliceGroup(0), 0u);  // not built: empty
    ASSERT_EQ(m.Build(&p, &s, 0), 0);
    std::vector<uint32_t> walk;
    for (uint32_t n = 0; n < m.map_size; n = m.NextMbInSliceGroup(n)) walk.push_back(n);
    EXPECT_EQ(walk, (std::vector<uint32_t>{0, 2, 5, 7}));
    EXPECT_EQ(m.NextMbInSliceGroup(7), 8u);  // the last unit of its group
    EXPECT_EQ(m.NextMbInSliceGroup(6), 8u);
    EXPECT_EQ(m.NextMbInSliceGroup(1), 3u);
    EXPECT_EQ(m.NextMbInSliceGroup(8), 8u);
    // Adding 1 to this address would wrap to 0, so the range has to be tested before stepping.
    EXPECT_EQ(m.NextMbInSliceGroup(0xFFFFFFFFu), 8u);

    // One slice group: raster order. A rebuilt smaller map reuses its memory.
    PpsRecord one = Groups(1, 0);
    SpsRecord small = Picture(2, 1);
    ASSERT_EQ(m.Build(&one, &small, 0), 0);
    EXPECT_EQ(MapOf(m), "00");
    EXPECT_EQ(m.NextMbInSliceGroup(0), 1u);
    // The end is the new map_size, 2, not the 8 of the map before.
    EXPECT_EQ(m.NextMbInSliceGroup(1), 2u);
}

TEST(H264MbToSliceGroup, FrameOfFieldCapableSequenceExpandsUnitsToMacroblockPairs) {
    // Map units of 3x2 over a 3x4-macroblock frame: each unit covers two macroblocks one
    // above the other, and the walk visits macroblocks in address order.
    SpsRecord s = Picture(3, 2);
    s.frame_mbs_only_flag = 0;
    PpsRecord p = Groups(2, 1);  // units 010/101
    H264MbToSliceGroup m;
    ASSERT_EQ(m.Build(&p, &s, 0, 2), 0);
    EXPECT_EQ(m.map_size, 12u);
    EXPECT_EQ(MapOf(m), "010/010/101/101");
    std::vector<uint32_t> walk;
    for (uint32_t n = 1; n < m.map_size; n = m.NextMbInSliceGroup(n)) walk.push_back(n);
    EXPECT_EQ(walk, (std::vector<uint32_t>{1, 4, 6, 8, 9, 11}));

    // The same parameters for a field of that sequence: one macroblock per unit.
    ASSERT_EQ(m.Build(&p, &s, 0), 0);
    EXPECT_EQ(MapOf(m), "010/101");

    // A refused map stays in bounds at the frame's size.
    PpsRecord fg = Groups(2, 2);
    fg.top_left[0] = 0;
    // Corners count map units, 0..5 here, although address 6 would fit among the 12 macroblocks.
    fg.bottom_right[0] = 6;
    EXPECT_EQ(m.Build(&fg, &s, 0, 2), -1);
    EXPECT_EQ(MapOf(m), "000/000/000/000");
}

}  // namespace
