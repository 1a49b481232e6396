// mb_type of each slice kind to MbKind, quadrant kinds, lists and intra words
// (Tables 7-11, 7-13, 7-14), and the refusal of values beyond the tables.
#include <gtest/gtest.h>

#include <array>

#include "support/mb_context_fixture.h"
#include "syntax/mb_parse.h"

namespace {

// Each row stores a raw value in mb_kind, and MapMbType replaces it in place with the kind while
// filling the quadrant kinds, the prediction flags and, for intra, the pattern and mode. In
// pred_flags 1 is list 0, 2 is list 1, 3 is both and 0 is intra. The other tests cover the P 8x8
// types and the first value past each table.
struct MapCase {
    int32_t slice_kind;
    // Raw 0 is a skipped macroblock in P and B slices. Intra types follow the inter ones, from 6
    // in P and 23 in B, so P 30 and B 47 both equal I 24.
    int32_t raw;  // as the reader stores it (P slices: mb_type + 1)
    int32_t kind;
    std::array<uint8_t, 4> part_kind, pred_flags;
    // For 16x16 intra, I 24 gives 23: mode 23 % 4 = 3, chroma (23 / 4) % 3 = 2, and luma 15
    // because 23 is at least 12, so the pattern is 32 + 15 = 47. The skip mark is -9 because -1 is
    // a real expected pattern, that of kMbPcm.
    int32_t cbp, mode;  // intra kinds only (-9: not checked)
};

TEST(MbTypeMap, KindsFollowTheMbTypeTables) {
    const std::vector<MapCase> cases = {
        {kSliceI, 0, kMbIntra4x4, {11, 11, 11, 11}, {0, 0, 0, 0}, -9, -9},
        {kSliceI, 13, kMbIntra16x16, {11, 11, 11, 11}, {0, 0, 0, 0}, 15, 0},
        {kSliceI, 24, kMbIntra16x16, {11, 11, 11, 11}, {0, 0, 0, 0}, 47, 3},
        {kSliceI, 6, kMbIntra16x16, {11, 11, 11, 11}, {0, 0, 0, 0}, 16, 1},
        {kSliceI, 25, kMbPcm, {11, 11, 11, 11}, {0, 0, 0, 0}, -1, 0},
        {kSliceP, 0, kMbSkipDirect, {0, 0, 0, 0}, {1, 1, 1, 1}, -9, -9},
        {kSliceP, 2, kMb16x8, {2, 2, 2, 2}, {1, 1, 1, 1}, -9, -9},
        {kSliceP, 6, kMbIntra4x4, {11, 11, 11, 11}, {0, 0, 0, 0}, -9, -9},
        {kSliceP, 30, kMbIntra16x16, {11, 11, 11, 11}, {0, 0, 0, 0}, 47, 3},
        {kSliceP, 31, kMbPcm, {11, 11, 11, 11}, {0, 0, 0, 0}, -1, 0},
        {kSliceB, 0, kMbSkipDirect, {0, 0, 0, 0}, {3, 3, 3, 3}, -9, -9},
        {kSliceB, 2, kMb16x16, {1, 1, 1, 1}, {2, 2, 2, 2}, -9, -9},
        {kSliceB, 10, kMb16x8, {2, 2, 2, 2}, {2, 2, 1, 1}, -9, -9},
        {kSliceB, 11, kMb8x16, {3, 3, 3, 3}, {2, 1, 2, 1}, -9, -9},
        {kSliceB, 21, kMb8x16, {3, 3, 3, 3}, {3, 3, 3, 3}, -9, -9},
        {kSliceB, 23, kMbIntra4x4, {11, 11, 11, 11}, {0, 0, 0, 0}, -9, -9},
        {kSliceB, 47, kMbIntra16x16, {11, 11, 11, 11}, {0, 0, 0, 0}, 47, 3},
        {kSliceB, 48, kMbPcm, {11, 11, 11, 11}, {0, 0, 0, 0}, -1, 0},
    };
    for (const MapCase& c : cases) {
        MbContextFixture f(1, 1);
        f.ctx->slice_kind = c.slice_kind;
        MbRecord* mb = f.At(0);
        mb->mb_kind = c.raw;
        ASSERT_EQ(MapMbType(f.ctx), 0) << c.slice_kind << " " << c.raw;
        EXPECT_EQ(mb->mb_kind, c.kind) << c.slice_kind << " " << c.raw;
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(mb->part_kind[q], c.part_kind[q]) << c.slice_kind << " " << c.raw;
            EXPECT_EQ(mb->pred_flags[q], c.pred_flags[q]) << c.slice_kind << " " << c.raw;
        }
        if (c.cbp != -9) {
            EXPECT_EQ(mb->coded_block_pattern, c.cbp) << c.slice_kind << " " << c.raw;
            EXPECT_EQ(mb->intra16x16_pred_mode, c.mode) << c.slice_kind << " " << c.raw;
        }
    }
}

TEST(MbTypeMap, EightByEightMarksReferenceZero) {
    MbContextFixture f(1, 1);
    f.ctx->slice_kind = kSliceP;
    // These are mb_type 3 and 4. Both split into 8x8 quadrants, but the second one codes no
    // reference indices and implies 0, which p8x8_ref0 records.
    for (int32_t raw : {4, 5}) {
        MbRecord* mb = f.At(0);
        mb->mb_kind = raw;
        ASSERT_EQ(MapMbTypeP(f.ctx), 0);
        EXPECT_EQ(mb->mb_kind, kMb8x8);
        EXPECT_EQ(f.ctx->p8x8_ref0, raw == 5 ? 1u : 0u);
    }
}

TEST(MbTypeMap, ValuesBeyondTheTablesAreRefused) {
    // The last accepted values are 25, 31 and 48. Only the sign of the result is part of the
    // contract here.
    for (auto [kind, raw] : {std::pair{kSliceI, 26}, {kSliceP, 32}, {kSliceB, 49}}) {
        MbContextFixture f(1, 1);
        f.ctx->slice_kind = kind;
        f.At(0)->mb_kind = raw;
        EXPECT_LT(MapMbType(f.ctx), 0) << kind << " " << raw;
    }
}

}  // namespace
