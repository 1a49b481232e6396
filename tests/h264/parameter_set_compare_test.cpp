/*
 * Sends each parameter set twice in effect: a base set is decoded once and kept, then an edited
 * copy is decoded and compared with it. Sets are written from syntax structs and pass through the
 * real decoders, so the comparison sees records as the decoders fill them. Two answers are checked
 * separately, the return value for the ordinary fields and the out parameter for the scaling
 * lists, because an edit may change one and leave the other alone.
 */
#include "h264/parameter_set_compare.h"

#include <gtest/gtest.h>

#include <functional>

#include "h264/pps.h"
#include "h264/sps.h"
#include "support/param_set_writer.h"

namespace {

SpsRecord DecodeSps(const SpsSyntax& s) {
    SpsRecord r{};
    std::vector<uint8_t> u = SpsUnit(s);
    EXPECT_EQ(DecodeSpsUnit(u.data(), uint32_t(u.size()), &r, nullptr), 0);
    return r;
}

// The caller owns the returned record and releases it with DeletePpsRecord.
PpsRecord* DecodePps(const PpsSyntax& p) {
    PpsRecord* r = NewPpsRecord();
    std::vector<SpsRecord> table(kMaxSpsCount, SpsRecord{});
    // SPS 0 is made 4 macroblocks wide and 2 map units high, 4 * 2 = 8 units, which agrees with
    // the eight slice group ids of the base PPS.
    table[0].pic_width_in_mbs_minus1 = 3;
    table[0].pic_height_in_map_units_minus1 = 1;
    std::vector<uint8_t> u = PpsUnit(p);
    EXPECT_EQ(DecodePpsUnit(u.data(), uint32_t(u.size()), r, table.data(), 0), 0);
    return r;
}

SpsSyntax BaseSps() {
    SpsSyntax s;
    s.seq_scaling_matrix_present_flag = true;
    // Sixteen deltas of 1 from the start value 8 give 9 to 24 in scan order. Raising the delta at
    // index 5 to 2 turns the sixth value from 14 into 15 and lifts all later ones by one.
    s.lists[0].present = true;
    s.lists[0].delta_scale.assign(16, 1);
    s.pic_order_cnt_type = 1;
    s.offset_for_ref_frame = {1, 2};
    return s;
}

TEST(CompareSps, WhatARepeatedSetChanges) {
    using Edit = std::function<void(SpsSyntax&)>;
    struct Case {
        const char* what;
        Edit edit;
        int equal, lists_equal;
        // clang-format off
    } cases[] = {
        {"bit for bit the same", [](SpsSyntax&) {}, 1, 1},
        {"only a scaling list", [](SpsSyntax& s) { s.lists[0].delta_scale[5] = 2; }, 1, 0},
        {"one more list present", [](SpsSyntax& s) { s.lists[6].present = true; s.lists[6].delta_scale = {0, -8}; }, 1, 0},
        {"matrices dropped", [](SpsSyntax& s) { s.seq_scaling_matrix_present_flag = false; }, 1, 0},
        {"num_ref_frames", [](SpsSyntax& s) { s.max_num_ref_frames = 2; }, 0, 1},
        {"a cycle offset", [](SpsSyntax& s) { s.offset_for_ref_frame[1] = 3; }, 0, 1},
        {"width", [](SpsSyntax& s) { s.pic_width_in_mbs_minus1 = 11; }, 0, 1},
        {"crop offset", [](SpsSyntax& s) { s.frame_cropping_flag = 1; }, 0, 1},
        {"vui present", [](SpsSyntax& s) { s.vui_parameters_present_flag = 1; }, 0, 1},
        {"level", [](SpsSyntax& s) { s.level_idc = 41; }, 0, 1},
        // Not compared:
        {"profile", [](SpsSyntax& s) { s.profile_idc = 118; }, 1, 1},
        {"constraint_set3", [](SpsSyntax& s) { s.constraint_flags = 0x04; }, 1, 1},
        {"aspect ratio", [](SpsSyntax& s) {
             s.vui_parameters_present_flag = 0;  // same presence as the base
             s.aspect_ratio_idc = 3;
         }, 1, 1},
    };
    // clang-format on
    const SpsRecord stored = DecodeSps(BaseSps());
    for (const Case& c : cases) {
        // Each case edits a new base, so edits don't add up from case to case.
        SpsSyntax s = BaseSps();
        c.edit(s);
        SpsRecord fresh = DecodeSps(s);
        // -1 is neither of the expected answers, so a call that leaves the out parameter unwritten
        // fails the case.
        int lists_equal = -1;
        EXPECT_EQ(CompareSps(&fresh, &stored, &lists_equal), c.equal) << c.what;
        EXPECT_EQ(lists_equal, c.lists_equal) << c.what;
    }
    // An invalid record on either side must give 0 even though the rest of the two records is
    // identical.
    SpsRecord invalid = stored;
    invalid.valid = 0;
    int lists_equal = -1;
    EXPECT_EQ(CompareSps(&invalid, &stored, &lists_equal), 0);
    EXPECT_EQ(CompareSps(&stored, &invalid, &lists_equal), 0);
}

TEST(ComparePps, WhatARepeatedSetChanges) {
    using Edit = std::function<void(PpsSyntax&)>;
    struct Case {
        const char* what;
        Edit edit;
        int equal, lists_equal;
        // clang-format off
    } cases[] = {
        {"bit for bit the same", [](PpsSyntax&) {}, 1, 1},
        // Captured per picture, so not compared:
        {"pic_init_qp", [](PpsSyntax& p) { p.pic_init_qp_minus26 = 5; }, 1, 1},
        {"default reference count", [](PpsSyntax& p) { p.num_ref_idx_l0_default_active_minus1 = 3; }, 1, 1},
        {"second chroma offset", [](PpsSyntax& p) { p.second_chroma_qp_index_offset = 2; }, 1, 1},
        // A PPS that only switches the 8x8 transform must take effect.
        {"transform_8x8_mode_flag", [](PpsSyntax& p) { p.transform_8x8_mode_flag = 0; }, 0, 1},
        {"chroma offset", [](PpsSyntax& p) { p.chroma_qp_index_offset = 1; }, 0, 1},
        {"entropy coder", [](PpsSyntax& p) { p.entropy_coding_mode_flag = 0; }, 0, 1},
        {"an explicit slice group", [](PpsSyntax& p) { p.slice_group_id[7] = 0; }, 0, 1},
        {"only a list", [](PpsSyntax& p) { p.lists[2].delta_scale = {4, -12}; }, 1, 0},
        {"matrices dropped", [](PpsSyntax& p) { p.pic_scaling_matrix_present_flag = false; }, 1, 0},
        {"matrices dropped and chroma offset", [](PpsSyntax& p) {
             p.pic_scaling_matrix_present_flag = false;
             p.chroma_qp_index_offset = 4;
         }, 0, 0},
    };
    // clang-format on
    auto base = [] {
        PpsSyntax p;
        // The 8x8 transform flag and the scaling matrix belong to the optional tail of a PPS, so
        // the tail has to be written for them to reach the decoder.
        p.write_tail = true;
        p.transform_8x8_mode_flag = 1;
        p.pic_scaling_matrix_present_flag = true;
        p.lists[2].present = true;
        // From 8 these deltas give 11, 11 and then 0, which ends the list and repeats 11 to its
        // end. The edit {4, -12} gives 12 throughout in the same way.
        p.lists[2].delta_scale = {3, 0, -11};
        p.num_slice_groups_minus1 = 1;
        p.slice_group_map_type = 6;
        p.pic_size_in_map_units_minus1 = 7;
        p.slice_group_id = {0, 1, 1, 0, 1, 0, 0, 1};
        return p;
    };
    PpsRecord* stored = DecodePps(base());
    for (const Case& c : cases) {
        PpsSyntax p = base();
        c.edit(p);
        PpsRecord* fresh = DecodePps(p);
        int lists_equal = -1;
        EXPECT_EQ(ComparePps(fresh, stored, &lists_equal), c.equal) << c.what;
        EXPECT_EQ(lists_equal, c.lists_equal) << c.what;
        // A new record is decoded in each round, so it is released here, while stored lives until
        // the loop is done.
        DeletePpsRecord(fresh);
    }
    DeletePpsRecord(stored);
}

}  // namespace
