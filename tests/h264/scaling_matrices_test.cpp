#include "h264/scaling_matrices.h"

#include <gtest/gtest.h>

#include <memory>

#include "h264/pps.h"
#include "h264/scaling_tables.h"
#include "h264/sps.h"
#include "support/param_set_writer.h"

namespace {

struct Sets {
    SpsRecord sps{};
    PpsRecord* pps = nullptr;
    ~Sets() { DeletePpsRecord(pps); }
};

void Make(const SpsSyntax& s, const PpsSyntax& p, Sets* out) {
    std::vector<uint8_t> su = SpsUnit(s), pu = PpsUnit(p);
    ASSERT_EQ(DecodeSpsUnit(su.data(), uint32_t(su.size()), &out->sps, nullptr), 0);
    out->pps = NewPpsRecord();
    ASSERT_EQ(DecodePpsUnit(pu.data(), uint32_t(pu.size()), out->pps, nullptr, 0), 0);
}

std::unique_ptr<ScalingMatrixTables> Tables() {
    auto t = std::make_unique<ScalingMatrixTables>();
    *t = ScalingMatrixTables{};
    return t;
}

PpsSyntax Pps8x8() {
    PpsSyntax p;
    p.write_tail = true;
    p.transform_8x8_mode_flag = 1;
    return p;
}

TEST(ScalingMatrices, FlatTablesWithoutMatrices) {
    Sets sets;
    Make(SpsSyntax{}, Pps8x8(), &sets);
    auto t = Tables();
    EXPECT_EQ(RefreshScalingMatrices(t.get(), &sets.sps, sets.pps, 1), 1);
    EXPECT_EQ(t->scaling_matrix_present, 0u);
    // The values named for the tables: qp 0 position 0, qp 28 positions 0 and 5.
    EXPECT_EQ(t->level_scale_4x4[0][0][0], 640);
    EXPECT_EQ(t->level_scale_4x4[3][28][0], 16384);
    EXPECT_EQ(t->level_scale_4x4[5][28][5], 25600);
    for (int i = 0; i < 6; ++i)
        for (int qp = 0; qp < kNumQp; ++qp)
            for (int pos = 0; pos < 16; ++pos)
                ASSERT_EQ(t->level_scale_4x4[i][qp][pos], (16 * kNormAdjust4x4[qp % 6][pos]) << (qp / 6 + 2));
    // normAdjust8x8 classes: (0,0) 20, (1,1) 18, (2,2) 32, (0,1) 19, (0,2) 25, (1,2) 24.
    EXPECT_EQ(t->level_scale_8x8[0][0][0], 16 * 20);
    EXPECT_EQ(t->level_scale_8x8[1][0][9], 16 * 18);
    EXPECT_EQ(t->level_scale_8x8[1][0][18], 16 * 32);
    EXPECT_EQ(t->level_scale_8x8[0][0][8], 16 * 19);
    EXPECT_EQ(t->level_scale_8x8[0][0][16], 16 * 25);
    EXPECT_EQ(t->level_scale_8x8[0][0][17], 16 * 24);
    EXPECT_EQ(t->level_scale_8x8[0][51][63], (16 * 25) << 8);  // (7,7): both odd, m 3
    // Nothing changed: no rebuild.
    EXPECT_EQ(RefreshScalingMatrices(t.get(), &sets.sps, sets.pps, 0), 0);
}

// The fall-back rules, checked list by list on the chosen weights.
TEST(ScalingMatrices, FallBackRules) {
    SpsSyntax with_lists;
    with_lists.seq_scaling_matrix_present_flag = true;
    with_lists.lists[0] = {true, std::vector<int32_t>(16, 1)};  // 9, 10, ... 24
    with_lists.lists[4] = {true, {-8}};                         // use default
    with_lists.lists[7] = {true, std::vector<int32_t>(64, 0)};  // all 8
    PpsSyntax pps_no_lists = Pps8x8();
    pps_no_lists.pic_scaling_matrix_present_flag = true;

    const uint8_t* w[8];
    {  // PPS flag without lists under an SPS without matrices: every default list.
        Sets s;
        Make(SpsSyntax{}, pps_no_lists, &s);
        ChooseScalingLists(&s.sps, s.pps, 1, w);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w[i], Default_4x4_Intra.data()) << i;
        for (int i = 3; i < 6; ++i) EXPECT_EQ(w[i], Default_4x4_Inter.data()) << i;
        EXPECT_EQ(w[6], Default_8x8_Intra.data());
        EXPECT_EQ(w[7], Default_8x8_Inter.data());
    }
    {  // The SPS alone: its list 0, copied into 1 and 2; 3 default, 4 default by flag,
        // 5 from 4; 6 default; its list 7.
        Sets s;
        Make(with_lists, Pps8x8(), &s);
        ChooseScalingLists(&s.sps, s.pps, 1, w);
        EXPECT_EQ(w[0], s.sps.scaling_list_4x4[0]);
        EXPECT_EQ(w[1], w[0]);
        EXPECT_EQ(w[2], w[0]);
        EXPECT_EQ(w[3], Default_4x4_Inter.data());
        EXPECT_EQ(w[4], Default_4x4_Inter.data());
        EXPECT_EQ(w[5], Default_4x4_Inter.data());
        EXPECT_EQ(w[6], Default_8x8_Intra.data());
        EXPECT_EQ(w[7], s.sps.scaling_list_8x8[1]);
    }
    {  // The PPS without lists under the SPS with lists: the SPS choice for 0, 3, 6, 7,
        // copied into 1-2 and 4-5.
        Sets s;
        Make(with_lists, pps_no_lists, &s);
        ChooseScalingLists(&s.sps, s.pps, 1, w);
        EXPECT_EQ(w[0], s.sps.scaling_list_4x4[0]);
        EXPECT_EQ(w[1], w[0]);
        EXPECT_EQ(w[2], w[0]);
        EXPECT_EQ(w[3], Default_4x4_Inter.data());
        EXPECT_EQ(w[4], w[3]);
        EXPECT_EQ(w[6], Default_8x8_Intra.data());
        EXPECT_EQ(w[7], s.sps.scaling_list_8x8[1]);
    }
    {  // PPS lists of its own: present, present-with-default, and fall-back to w[i-1].
        PpsSyntax p = pps_no_lists;
        p.lists[1] = {true, {2, -10}};  // 10, 0 -> 10 everywhere
        p.lists[3] = {true, {-8}};
        p.lists[6] = {true, std::vector<int32_t>(64, 0)};
        Sets s;
        Make(with_lists, p, &s);
        ChooseScalingLists(&s.sps, s.pps, 1, w);
        EXPECT_EQ(w[0], s.sps.scaling_list_4x4[0]);
        EXPECT_EQ(w[1], s.pps->scaling_list_4x4[1]);
        EXPECT_EQ(w[2], w[1]);
        EXPECT_EQ(w[3], Default_4x4_Inter.data());
        EXPECT_EQ(w[5], w[3]);
        EXPECT_EQ(w[6], s.pps->scaling_list_8x8[0]);
        EXPECT_EQ(w[7], s.sps.scaling_list_8x8[1]);
        auto t = Tables();
        RefreshScalingMatrices(t.get(), &s.sps, s.pps, 1);
        EXPECT_EQ(t->level_scale_4x4[2][0][0], 10 * 10 << 2);
        EXPECT_EQ(t->level_scale_4x4[0][6][4], (10 * 13) << 3);  // SPS list 0: 10 at (1,0)
        EXPECT_EQ(t->level_scale_8x8[0][0][0], 8 * 20);
        EXPECT_EQ(t->level_scale_8x8[1][6][9], (8 * 18) << 1);  // SPS list 7, (1,1)
    }
}

TEST(ScalingMatrices, WhenTheTablesAreRebuilt) {
    SpsSyntax high;
    high.seq_scaling_matrix_present_flag = true;
    high.lists[0] = {true, {-8}};
    Sets h;
    Make(high, PpsSyntax{}, &h);
    auto t = Tables();
    RefreshScalingMatrices(t.get(), &h.sps, h.pps, 1);
    EXPECT_EQ(t->scaling_matrix_present, 1u);
    EXPECT_EQ(t->level_scale_4x4[0][0][0], 6 * 10 << 2);  // Default_4x4_Intra
    // No 8x8 transform: the 8x8 tables keep their earlier contents.
    EXPECT_EQ(t->level_scale_8x8[0][0][0], 0);

    // Same sets, lists marked as changed: rebuilt, mark cleared.
    t->scaling_lists_changed = 1;
    EXPECT_EQ(RefreshScalingMatrices(t.get(), &h.sps, h.pps, 0), 1);
    EXPECT_EQ(t->scaling_lists_changed, 0u);

    // A Main-profile sequence after the High one: the flag changes, flat tables again,
    // even without a parameter-set change reported for this context.
    SpsSyntax main_sps;
    main_sps.profile_idc = 77;
    Sets m;
    Make(main_sps, Pps8x8(), &m);
    EXPECT_EQ(RefreshScalingMatrices(t.get(), &m.sps, m.pps, 0), 1);
    EXPECT_EQ(t->scaling_matrix_present, 0u);
    EXPECT_EQ(t->level_scale_4x4[0][0][0], 640);
    EXPECT_EQ(t->level_scale_8x8[0][0][0], 320);
}

}  // namespace

namespace {

// A transcription slip in the default lists breaks their symmetry or a corner value.
TEST(ScalingTables, DefaultListsAreSymmetricWithTheirCornerValues) {
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            ASSERT_EQ(Default_4x4_Intra[4 * x + y], Default_4x4_Intra[4 * y + x]);
            ASSERT_EQ(Default_4x4_Inter[4 * x + y], Default_4x4_Inter[4 * y + x]);
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            ASSERT_EQ(Default_8x8_Intra[8 * x + y], Default_8x8_Intra[8 * y + x]) << x << y;
            ASSERT_EQ(Default_8x8_Inter[8 * x + y], Default_8x8_Inter[8 * y + x]) << x << y;
        }
    EXPECT_EQ(Default_4x4_Intra[0], 6);
    EXPECT_EQ(Default_4x4_Intra[15], 42);
    EXPECT_EQ(Default_4x4_Inter[5], 20);  // (1,1)
    EXPECT_EQ(Default_8x8_Intra[9], 11);  // (1,1)
    EXPECT_EQ(Default_8x8_Intra[63], 42);
    EXPECT_EQ(Default_8x8_Inter[63], 35);
    EXPECT_EQ(Default_8x8_Inter[7], 24);     // (0,7)
    EXPECT_EQ(kZigzag8x8ColumnMajor[2], 1);  // third scan position: column 0, row 1
    EXPECT_EQ(kZigzag8x8ColumnMajor[63], 63);
}

}  // namespace
