// Boundary strengths of MBAFF macroblocks: intra strengths by frame/field combination,
// the per-row strengths of mixed left edges, the two top-edge passes below a field pair,
// and motion comparisons with field vector limits.
//
// The pictures are two pairs wide and two pair rows high: pair (column, row) has the
// top macroblock 2 (2 row + column) and the bottom one after it.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "deblock/mbaff_boundary_strengths.h"
#include "deblock_world.h"

namespace {

constexpr int32_t kPicA = 100, kPicB = 104;

class MbaffStrengths : public ::testing::Test {
protected:
    MbaffStrengths() : w(2, 4, WorldLayout::kMbaff) {
        for (uint32_t a = 0; a < w.mb_count(); ++a) {
            w.mb(a).mb_kind = kMb16x16;
            w.mb(a).qp = 30;
            Motion(a, 0, kPicA, 0, 0);
        }
        w.ctx->picture_kind = kSliceB;
        w.Finish();
    }
    void Pair(uint32_t top, bool field) {
        w.mb(top).mb_field_decoding_flag = w.mb(top + 1).mb_field_decoding_flag = field ? 1 : 0;
    }
    // One motion for the whole macroblock; the other list unused.
    void Motion(uint32_t addr, int list, int32_t id, int16_t x, int16_t y) {
        for (uint32_t b = 0; b < 16; ++b) {
            w.SetBlockMotion(addr, b & 3, b >> 2, list, 0, id, x, y);
            w.SetBlockMotion(addr, b & 3, b >> 2, 1 - list, -1, 0, 55, 55);
        }
    }
    uint32_t MbY(uint32_t addr) const { return w.Position(addr).y; }
    uint32_t MbX(uint32_t addr) const { return w.Position(addr).x; }

    std::vector<uint8_t> Left(uint32_t addr, int mvlimit = 4) {
        std::vector<uint8_t> out(4);
        ComputeBsLeftEdge_Mbaff(out.data(), w.ctx.get(), MbX(addr), MbY(addr), addr, mvlimit, &w.pic);
        return out;
    }
    std::vector<uint8_t> Top(uint32_t addr, int mvlimit = 4) {
        std::vector<uint8_t> out(4);
        ComputeBsTopEdge_Mbaff(out.data(), w.ctx.get(), MbX(addr), MbY(addr), addr, mvlimit, &w.pic);
        return out;
    }
    std::vector<uint8_t> Inner(uint32_t addr, int mvlimit) {
        std::vector<uint8_t> out(24);
        ComputeBs_Mbaff(out.data(), w.ctx.get(), MbX(addr), MbY(addr), addr, mvlimit, &w.pic);
        return out;
    }
    std::vector<uint8_t> MixedLeft(uint32_t addr) {
        std::vector<uint8_t> out(16);
        if (w.mb(addr).mb_field_decoding_flag)
            ComputeBsMixedLeftEdge_FieldMb(out.data(), w.ctx.get(), addr);
        else
            ComputeBsMixedLeftEdge_FrameMb(out.data(), w.ctx.get(), addr);
        return out;
    }
    std::vector<uint8_t> MixedTop(uint32_t addr, uint32_t p) {
        std::vector<uint8_t> out(4);
        ComputeBsMixedTopEdge_FrameMb(out.data(), w.ctx.get(), addr, p);
        return out;
    }

    DeblockWorld w;
};

std::vector<uint8_t> Rows(std::initializer_list<uint8_t> v) { return std::vector<uint8_t>(v); }
std::vector<uint8_t> All(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Intra: 3 inside, 4 on every left edge, 4 on a top edge only between frame
// macroblocks.
TEST_F(MbaffStrengths, IntraByFrameAndFieldCoding) {
    struct Case {
        bool current_field, left_field, above_field;
        std::vector<uint8_t> top_of_top;  // top edge of the current top macroblock
    };
    const Case cases[] = {{false, false, false, All(4, 4)},
                          {true, true, true, All(4, 3)},
                          {true, false, false, All(4, 3)},
                          {false, true, true, {}}};  // below a field pair: the two passes
    for (const Case& c : cases) {
        Pair(6, c.current_field);  // pair (1, 1)
        Pair(4, c.left_field);
        Pair(2, c.above_field);
        w.mb(6).mb_kind = w.mb(7).mb_kind = kMbIntra4x4;
        EXPECT_EQ(Inner(6, 4), All(24, 3));
        if (c.current_field == c.left_field) {
            EXPECT_EQ(Left(6), All(4, 4));
            EXPECT_EQ(Left(7), All(4, 4));
        } else {
            EXPECT_EQ(MixedLeft(6), All(16, 4));
            EXPECT_EQ(MixedLeft(7), All(16, 4));
        }
        if (!c.top_of_top.empty()) {
            EXPECT_EQ(Top(6), c.top_of_top);
        } else EXPECT_EQ(MixedTop(6, 2), All(4, 3));
        // The edge inside a frame pair is a frame edge; a bottom field macroblock's top
        // edge reaches the pair above.
        EXPECT_EQ(Top(7), c.current_field ? All(4, 3) : All(4, 4));
    }
}

// Intra only on the p side: a top field macroblock against the bottom frame macroblock
// above, a frame macroblock against an intra field macroblock above.
TEST_F(MbaffStrengths, IntraAboveOnly) {
    Pair(6, true);
    Pair(2, false);
    w.mb(3).mb_kind = kMbPcm;
    EXPECT_EQ(Top(6), All(4, 3));
    Pair(6, false);
    Pair(2, true);
    EXPECT_EQ(MixedTop(6, 3), All(4, 3));
    EXPECT_EQ(MixedTop(6, 2), All(4, 1));
}

TEST_F(MbaffStrengths, FieldMacroblockBesideFramePair) {
    Pair(2, true);
    Pair(0, false);
    // No intra, no coefficients: every row 1, whatever the motion.
    Motion(0, 0, kPicB, 40, 40);
    EXPECT_EQ(MixedLeft(2), All(16, 1));
    EXPECT_EQ(MixedLeft(3), All(16, 1));
    // Left top intra: rows 0-7 face it. A coefficient in the current block (0, 3) and in
    // the left bottom macroblock's block (3, 1), which rows 10 and 11 face.
    w.mb(0).mb_kind = kMbIntra16x16;
    w.mb(2).coded_4x4_mask = 1u << 12;
    w.mb(1).coded_4x4_mask = 1u << 7;
    EXPECT_EQ(MixedLeft(2), Rows({4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 2, 2, 2, 2, 2, 2}));
}

TEST_F(MbaffStrengths, FrameMacroblockBesideFieldPair) {
    Pair(2, false);
    Pair(0, true);
    // The top field macroblock intra: even rows 4. A coefficient in the current block
    // (0, 0): odd rows 1 and 3 get 2.
    w.mb(0).mb_kind = kMbIntra4x4;
    w.mb(2).coded_4x4_mask = 1u << 0;
    EXPECT_EQ(MixedLeft(2), Rows({4, 2, 4, 2, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1}));
    // Both field macroblocks intra: the whole edge 4.
    w.mb(1).mb_kind = kMbIntra8x8;
    EXPECT_EQ(MixedLeft(2), All(16, 4));
}

// The bottom frame macroblock faces lines 8-15 of the field macroblocks (their 4x4 rows
// 2 and 3), the top one lines 0-7 (rows 0 and 1).
TEST_F(MbaffStrengths, BottomFrameMacroblockFacesLowerFieldRows) {
    Pair(2, false);
    Pair(0, true);
    w.mb(0).coded_4x4_mask = 1u << (4 * 2 + 3);  // top field macroblock, block (3, 2)
    EXPECT_EQ(MixedLeft(3), Rows({2, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(MixedLeft(2), All(16, 1));
}

// Below a field pair each pass of a top frame macroblock compares with its own field
// macroblock's bottom row: 2 with coefficients there, else 1.
TEST_F(MbaffStrengths, TopFramePassesBelowFieldPair) {
    Pair(6, false);
    Pair(2, true);
    w.mb(3).coded_4x4_mask = 1u << 13;  // bottom field macroblock, block (1, 3)
    EXPECT_EQ(MixedTop(6, 2), All(4, 1));
    EXPECT_EQ(MixedTop(6, 3), Rows({1, 2, 1, 1}));
    w.mb(6).coded_4x4_mask = 1u << 3;
    EXPECT_EQ(MixedTop(6, 2), Rows({1, 1, 1, 2}));
}

// A field macroblock below a frame pair: mixed, so at least 1 without motion tests.
TEST_F(MbaffStrengths, FieldBelowFramePairIsMixed) {
    Pair(6, true);
    Pair(2, false);
    EXPECT_EQ(Top(6, 2), All(4, 1));
    EXPECT_EQ(Top(7, 2), All(4, 1));
    w.mb(3).coded_4x4_mask = 1u << 12;
    EXPECT_EQ(Top(7, 2), Rows({2, 1, 1, 1}));
}

// The bottom frame macroblock's top edge lies inside its pair: it compares with the top
// macroblock of the pair, never with the pair above.
TEST_F(MbaffStrengths, BottomFrameTopEdgeInsidePair) {
    Pair(6, false);
    Pair(2, false);
    Motion(7, 0, kPicA, 0, 0);
    Motion(6, 0, kPicA, 8, 0);
    Motion(3, 0, kPicA, 0, 0);
    EXPECT_EQ(Top(7), All(4, 1));
    Motion(6, 0, kPicA, 0, 0);
    Motion(3, 0, kPicA, 8, 0);
    EXPECT_EQ(Top(7), All(4, 0));
}

// Field macroblocks compare vertical vectors in field units: a difference of 2 counts.
TEST_F(MbaffStrengths, FieldVectorLimit) {
    for (bool field : {false, true}) {
        Pair(2, field);
        Pair(0, field);
        const int mvlimit = field ? 2 : 4;
        Motion(0, 0, kPicA, 0, 2);
        EXPECT_EQ(Left(2, mvlimit), All(4, field ? 1 : 0));
        Motion(0, 0, kPicA, 0, 4);
        EXPECT_EQ(Left(2, mvlimit), All(4, 1));
    }
}

// Pictures, not indices or lists: list 0 against list 1 of the same picture across a
// left edge, and inside a P macroblock two 8x8 blocks whose indices differ but name one
// picture.
TEST_F(MbaffStrengths, ReferencesComparedByPicture) {
    Pair(2, false);
    Pair(0, false);
    Motion(0, 0, kPicA, 3, 1);
    Motion(2, 1, kPicA, 3, 1);
    EXPECT_EQ(Left(2), All(4, 0));
    Motion(2, 1, kPicA, 3, 5);
    EXPECT_EQ(Left(2), All(4, 1));

    w.ctx->picture_kind = kSliceP;
    w.mb(2).mb_kind = kMb8x8;
    Motion(2, 0, kPicA, 0, 0);
    for (uint32_t b = 0; b < 16; ++b)
        if ((b & 3) >= 2) w.SetBlockMotion(2, b & 3, b >> 2, 0, 2, kPicA, 0, 0);
    EXPECT_EQ(Inner(2, 4), All(24, 0));
    for (uint32_t b = 0; b < 16; ++b)
        if ((b & 3) >= 2) w.SetBlockMotion(2, b & 3, b >> 2, 0, 2, kPicB, 0, 0);
    const std::vector<uint8_t> inner = Inner(2, 4);
    EXPECT_EQ(std::vector<uint8_t>(inner.begin() + 4, inner.begin() + 8), All(4, 1));  // x = 8
    EXPECT_EQ(std::vector<uint8_t>(inner.begin(), inner.begin() + 4), All(4, 0));      // x = 4
}

}  // namespace
