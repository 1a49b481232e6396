// Edge cases of the MBAFF mixed left-edge routines (EdgeFilterTable entries 4 to 7).
#include <gtest/gtest.h>

#include "deblock/edge_filter_harness.h"
#include "deblock/edge_filter_table.h"
#include "deblock/edge_filters.h"
#include "deblock/edge_indices.h"
#include "deblock/edge_line_cases.h"

INSTANTIATE_TEST_SUITE_P(
    Portable, MixedLumaRoutineTest,
    ::testing::Values(
        MixedLumaCase{"field_mb", [] { return &FilterLumaMixedLeftEdge_FieldMb; }, true},
        MixedLumaCase{"frame_mb", [] { return &FilterLumaMixedLeftEdge_FrameMb; }, false},
        MixedLumaCase{"entry4",
                      [] { return InstalledEdgeFilters(KernelChoice::kSse2).luma_mixed_left_field_mb; },
                      true},
        MixedLumaCase{"entry5",
                      [] { return InstalledEdgeFilters(KernelChoice::kSse2).luma_mixed_left_frame_mb; },
                      false}),
    EdgeCaseName<MixedLumaCase>);

INSTANTIATE_TEST_SUITE_P(
    Portable, MixedChromaRoutineTest,
    ::testing::Values(
        MixedChromaCase{"field_mb", [] { return &FilterChromaMixedLeftEdge_FieldMb; }, true},
        MixedChromaCase{"frame_mb", [] { return &FilterChromaMixedLeftEdge_FrameMb; }, false},
        MixedChromaCase{"entry6",
                        [] { return InstalledEdgeFilters(KernelChoice::kSse2).chroma_mixed_left_field_mb; },
                        true},
        MixedChromaCase{"entry7",
                        [] { return InstalledEdgeFilters(KernelChoice::kSse2).chroma_mixed_left_frame_mb; },
                        false}),
    EdgeCaseName<MixedChromaCase>);

namespace {

// Whether row r of the macroblock faces the second p-side macroblock: a field macroblock
// meets the left frame pair's top macroblock with rows 0 to 7 (chroma 0 to 3), a frame
// macroblock meets the left field pair's macroblocks on alternate rows.
bool SecondSide(bool field_mb, int row, int rows) {
    return field_mb ? row >= rows / 2 : (row & 1) != 0;
}

}  // namespace

// The single-line cases hold on every row, with both p-side macroblocks alike.
TEST_P(MixedLumaRoutineTest, LineCases) {
    for (const LineCase& c : kLumaLines) {
        uint8_t bS[16];
        for (uint8_t& b : bS) b = c.bS;
        const int32_t index[kMixedLumaIndexCount] = {c.indexA, c.indexB, c.indexA, c.indexB};
        const auto rows = RunUniformEdge(GetParam(), bS, index, c.in);
        for (int r = 0; r < 16; ++r) ASSERT_EQ(rows[r], c.out) << c.what << ", row " << r;
    }
}

// Every row takes its own bS: 0 leaves it, 4 is the strong filter on that row alone.
TEST_P(MixedLumaRoutineTest, RowsTakeTheirOwnStrength) {
    const uint8_t bS[16] = {4, 0, 1, 2, 3, 0, 4, 4, 2, 2, 0, 1, 0, 0, 3, 4};
    const EdgeLineSamples by_bs[5] = {kLumaIn, kLumaBs1, kLumaBs2, kLumaBs3, kLumaStrong};
    const int32_t index[kMixedLumaIndexCount] = {40, 40, 40, 40};
    const auto rows = RunUniformEdge(GetParam(), bS, index, kLumaIn);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(rows[r], by_bs[bS[r]]) << "row " << r;
}

// Rows facing the second p-side macroblock use the second index pair.
TEST_P(MixedLumaRoutineTest, RowsUseTheIndexPairOfTheirSide) {
    constexpr EdgeLineSamples kAt36 = {100, 100, 103, 105, 116, 118, 121, 121};  // tC0 3
    const struct {
        int32_t index[kMixedLumaIndexCount];
        EdgeLineSamples first, second;
        // clang-format off
    } cases[] = {
        {{40, 40, 15, 40}, kLumaBs2, kLumaIn},  // second side: alpha 0
        {{40, 15, 40, 40}, kLumaIn, kLumaBs2},  // first side: beta 0
        {{40, 40, 36, 36}, kLumaBs2, kAt36},
        {{36, 36, 40, 40}, kAt36, kLumaBs2},
    };
    // clang-format on
    uint8_t bS[16];
    for (uint8_t& b : bS) b = 2;
    for (const auto& c : cases) {
        const auto rows = RunUniformEdge(GetParam(), bS, c.index, kLumaIn);
        for (int r = 0; r < 16; ++r)
            ASSERT_EQ(rows[r], SecondSide(GetParam().field_mb, r, 16) ? c.second : c.first)
                << "index {" << c.index[0] << "," << c.index[1] << "," << c.index[2] << ","
                << c.index[3] << "}, row " << r;
    }
}

TEST_P(MixedChromaRoutineTest, LineCases) {
    for (const LineCase& c : kChromaLines) {
        uint8_t bS[16];
        for (uint8_t& b : bS) b = c.bS;
        int32_t index[kMixedChromaIndexCount];
        for (int i = 0; i < kMixedChromaIndexCount; i += 2)
            index[i] = c.indexA, index[i + 1] = c.indexB;
        const auto rows = RunUniformEdge(GetParam(), bS, index, c.in, c.in);
        for (int r = 0; r < 16; ++r)
            ASSERT_EQ(rows[r], c.out)
                << c.what << ", " << (r < 8 ? "Cb" : "Cr") << " row " << r % 8;
    }
}

// Which luma row's bS each chroma row takes: a field macroblock's chroma row r the bS of
// luma row 2r; a frame macroblock's the row of the same parity in its group of four
// (0, 1, 4, 5, 8, 9, 12, 13).
TEST_P(MixedChromaRoutineTest, ChromaRowsTakeTheBsOfTheirLumaRow) {
    const int32_t index[kMixedChromaIndexCount] = {40, 40, 40, 40, 40, 40, 40, 40};
    for (int luma_row = 0; luma_row < 16; ++luma_row) {
        uint8_t bS[16] = {};
        bS[luma_row] = 2;
        int chroma_row = -1;
        if (GetParam().field_mb) {
            if (luma_row % 2 == 0) chroma_row = luma_row / 2;
        } else if (luma_row % 4 < 2) {
            chroma_row = 2 * (luma_row / 4) + luma_row % 4;
        }
        const auto rows = RunUniformEdge(GetParam(), bS, index, kChromaIn, kChromaIn);
        for (int r = 0; r < 16; ++r)
            ASSERT_EQ(rows[r], r % 8 == chroma_row ? kChromaBs2 : kChromaIn)
                << "bS only on luma row " << luma_row << ", " << (r < 8 ? "Cb" : "Cr")
                << " row " << r % 8;
    }
}

// Each plane and each p-side macroblock has its own index pair.
TEST_P(MixedChromaRoutineTest, RowsUseTheIndexPairOfTheirSideAndPlane) {
    constexpr EdgeLineSamples kTc2 = {0, 0, 50, 52, 56, 58, 0, 0};  // indices 30, bS 1
    // Cb: first side filtered, second side alpha 0; Cr the other way round.
    const int32_t index[kMixedChromaIndexCount] = {30, 30, 15, 30, 15, 30, 30, 30};
    uint8_t bS[16];
    for (uint8_t& b : bS) b = 1;
    const auto rows = RunUniformEdge(GetParam(), bS, index, kChromaIn30, kChromaIn30);
    for (int r = 0; r < 8; ++r) {
        const bool second = SecondSide(GetParam().field_mb, r, 8);
        EXPECT_EQ(rows[r], second ? kChromaIn30 : kTc2) << "Cb row " << r;
        EXPECT_EQ(rows[8 + r], second ? kTc2 : kChromaIn30) << "Cr row " << r;
    }
}

TEST_P(MixedChromaRoutineTest, EachPlaneDecidesItsOwnRows) {
    constexpr EdgeLineSamples kTooFar = {0, 0, 50, 50, 75, 75, 0, 0};  // |p0-q0| = alpha
    const int32_t index[kMixedChromaIndexCount] = {30, 30, 30, 30, 30, 30, 30, 30};
    uint8_t bS[16];
    for (uint8_t& b : bS) b = 3;
    auto rows = RunUniformEdge(GetParam(), bS, index, kChromaIn30, kTooFar);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(rows[r], kChromaBs3At30) << "Cb row " << r;
        EXPECT_EQ(rows[8 + r], kTooFar) << "Cr row " << r;
    }
    rows = RunUniformEdge(GetParam(), bS, index, kTooFar, kChromaIn30);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(rows[r], kTooFar) << "Cb row " << r;
        EXPECT_EQ(rows[8 + r], kChromaBs3At30) << "Cr row " << r;
    }
}
