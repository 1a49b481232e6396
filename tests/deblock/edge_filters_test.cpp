// Edge cases of the whole-edge routines (EdgeFilterTable entries 0 to 3), and the
// instantiation of every routine suite for the portable forms and for the installed
// table entries.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "deblock/avx2/edge_filters_avx2.h"
#include "deblock/edge_filter_harness.h"
#include "deblock/edge_filter_table.h"
#include "deblock/edge_filters.h"
#include "deblock/edge_indices.h"
#include "deblock/edge_line_cases.h"
#include "deblock/sse2/edge_filters_sse2.h"

INSTANTIATE_TEST_SUITE_P(
    Portable, LumaEdgeRoutineTest,
    ::testing::Values(LumaEdgeCase{"vertical", [] { return &FilterLumaVerticalEdge_C; }, true},
                      LumaEdgeCase{"horizontal", [] { return &FilterLumaHorizontalEdge_C; },
                                   false}),
    EdgeCaseName<LumaEdgeCase>);

INSTANTIATE_TEST_SUITE_P(
    Portable, ChromaEdgeRoutineTest,
    ::testing::Values(
        ChromaEdgeCase{"vertical", [] { return &FilterChromaVerticalEdge_C; }, true},
        ChromaEdgeCase{"horizontal", [] { return &FilterChromaHorizontalEdge_C; }, false}),
    EdgeCaseName<ChromaEdgeCase>);

INSTANTIATE_TEST_SUITE_P(
    Sse2, LumaEdgeRoutineTest,
    ::testing::Values(LumaEdgeCase{"vertical", [] { return &FilterLumaVerticalEdge; }, true},
                      LumaEdgeCase{"horizontal", [] { return &FilterLumaHorizontalEdge; }, false}),
    EdgeCaseName<LumaEdgeCase>);

INSTANTIATE_TEST_SUITE_P(
    Sse2, ChromaEdgeRoutineTest,
    ::testing::Values(
        ChromaEdgeCase{"vertical", [] { return &FilterChromaVerticalEdge; }, true},
        ChromaEdgeCase{"horizontal", [] { return &FilterChromaHorizontalEdge; }, false}),
    EdgeCaseName<ChromaEdgeCase>);

// The AVX2 tier where the processor has AVX2 (skipped elsewhere).
template <class Fn>
Fn* IfAvx2(Fn* f) {
    return __builtin_cpu_supports("avx2") ? f : nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Avx2, LumaEdgeRoutineTest,
    ::testing::Values(
        LumaEdgeCase{"vertical", [] { return IfAvx2(&FilterLumaVerticalEdge_Avx2); }, true},
        LumaEdgeCase{"horizontal", [] { return IfAvx2(&FilterLumaHorizontalEdge_Avx2); },
                     false}),
    EdgeCaseName<LumaEdgeCase>);

INSTANTIATE_TEST_SUITE_P(
    Avx2, ChromaEdgeRoutineTest,
    ::testing::Values(
        ChromaEdgeCase{"vertical", [] { return IfAvx2(&FilterChromaVerticalEdge_Avx2); }, true},
        ChromaEdgeCase{"horizontal", [] { return IfAvx2(&FilterChromaHorizontalEdge_Avx2); },
                       false}),
    EdgeCaseName<ChromaEdgeCase>);

// What the filters actually call: the table after the decoder's initialisation.
INSTANTIATE_TEST_SUITE_P(
    InstalledTable, LumaEdgeRoutineTest,
    ::testing::Values(LumaEdgeCase{"entry0",
                                   [] { return InstalledEdgeFilters(KernelChoice::kSse2).luma_vertical; },
                                   true},
                      LumaEdgeCase{"entry1",
                                   [] { return InstalledEdgeFilters(KernelChoice::kSse2).luma_horizontal; },
                                   false}),
    EdgeCaseName<LumaEdgeCase>);

INSTANTIATE_TEST_SUITE_P(
    InstalledTable, ChromaEdgeRoutineTest,
    ::testing::Values(ChromaEdgeCase{"entry2",
                                     [] { return InstalledEdgeFilters(KernelChoice::kSse2).chroma_vertical; },
                                     true},
                      ChromaEdgeCase{"entry3",
                                     [] { return InstalledEdgeFilters(KernelChoice::kSse2).chroma_horizontal; },
                                     false}),
    EdgeCaseName<ChromaEdgeCase>);

namespace {

// Expected lines of each segment of an edge.
struct PatternCase {
    uint8_t bS[4];
    int32_t indexA, indexB;
    EdgeLineSamples in;
    EdgeLineSamples seg[4];
};

const PatternCase kLumaPatterns[] = {
    // bS[0] = 4 takes the whole edge to the strong filter.
    {{4, 0, 2, 0}, 40, 40, kLumaIn, {kLumaStrong, kLumaStrong, kLumaStrong, kLumaStrong}},
    // A 4 after the first segment is the normal filter with the tC0 of bS 3.
    {{2, 4, 0, 1}, 40, 40, kLumaIn, {kLumaBs2, kLumaBs3, kLumaIn, kLumaBs1}},
    {{0, 0, 0, 0}, 40, 40, kLumaIn, {kLumaIn, kLumaIn, kLumaIn, kLumaIn}},
    {{0, 3, 1, 2}, 40, 40, kLumaIn, {kLumaIn, kLumaBs3, kLumaBs1, kLumaBs2}},
};

// clang-format off
const PatternCase kChromaPatterns[] = {
    {{4, 0, 2, 0}, 40, 40, kChromaIn,
     {kChromaStrong, kChromaStrong, kChromaStrong, kChromaStrong}},
    {{2, 4, 0, 1}, 40, 40, kChromaIn, {kChromaBs2, kChromaBs3, kChromaIn, kChromaBs1}},
    // Rows 2 to 5 of each plane.
    {{0, 3, 3, 0}, 30, 30, kChromaIn30,
     {kChromaIn30, kChromaBs3At30, kChromaBs3At30, kChromaIn30}},
};
// clang-format on

}  // namespace

TEST_P(LumaEdgeRoutineTest, LineCases) {
    for (const LineCase& c : kLumaLines) {
        const uint8_t bS[4] = {c.bS, c.bS, c.bS, c.bS};
        const int32_t index[kEdgeIndexCount] = {c.indexA, c.indexB, 0, 0, 0, 0};
        const auto lines = RunUniformEdge(GetParam(), bS, index, c.in);
        for (int l = 0; l < 16; ++l) ASSERT_EQ(lines[l], c.out) << c.what << ", line " << l;
    }
}

TEST_P(LumaEdgeRoutineTest, StrengthPatterns) {
    for (const PatternCase& c : kLumaPatterns) {
        const int32_t index[kEdgeIndexCount] = {c.indexA, c.indexB, 0, 0, 0, 0};
        const auto lines = RunUniformEdge(GetParam(), c.bS, index, c.in);
        for (int l = 0; l < 16; ++l)
            ASSERT_EQ(lines[l], c.seg[l / 4])
                << "bS {" << int(c.bS[0]) << "," << int(c.bS[1]) << "," << int(c.bS[2]) << ","
                << int(c.bS[3]) << "}, line " << l;
    }
}

TEST_P(ChromaEdgeRoutineTest, LineCases) {
    for (const LineCase& c : kChromaLines) {
        const uint8_t bS[4] = {c.bS, c.bS, c.bS, c.bS};
        const int32_t index[kEdgeIndexCount] = {0, 0, c.indexA, c.indexB, c.indexA, c.indexB};
        const auto lines = RunUniformEdge(GetParam(), bS, index, c.in, c.in);
        for (int l = 0; l < 16; ++l)
            ASSERT_EQ(lines[l], c.out) << c.what << ", " << (l < 8 ? "Cb" : "Cr") << " line "
                                       << l % 8;
    }
}

TEST_P(ChromaEdgeRoutineTest, StrengthPatterns) {
    for (const PatternCase& c : kChromaPatterns) {
        const int32_t index[kEdgeIndexCount] = {0, 0, c.indexA, c.indexB, c.indexA, c.indexB};
        const auto lines = RunUniformEdge(GetParam(), c.bS, index, c.in, c.in);
        for (int l = 0; l < 16; ++l)
            ASSERT_EQ(lines[l], c.seg[(l % 8) / 2])
                << "bS {" << int(c.bS[0]) << "," << int(c.bS[1]) << "," << int(c.bS[2]) << ","
                << int(c.bS[3]) << "}, " << (l < 8 ? "Cb" : "Cr") << " line " << l % 8;
    }
}

// Cb and Cr have their own chroma QP and so their own thresholds and tC0.
TEST_P(ChromaEdgeRoutineTest, CrTakesItsOwnIndices) {
    constexpr EdgeLineSamples kUnchanged = kChromaIn30;
    constexpr EdgeLineSamples kTc1 = {0, 0, 50, 51, 57, 58, 0, 0};  // indices 22: tC0 0
    constexpr EdgeLineSamples kTc2 = {0, 0, 50, 52, 56, 58, 0, 0};  // indices 30: tC0 1
    const struct {
        int32_t cb[2], cr[2];
        EdgeLineSamples cb_out, cr_out;
        // clang-format off
    } cases[] = {
        {{15, 30}, {30, 30}, kUnchanged, kTc2},
        {{30, 30}, {30, 15}, kTc2, kUnchanged},
        {{22, 22}, {30, 30}, kTc1, kTc2},
        {{30, 30}, {22, 22}, kTc2, kTc1},
    };
    // clang-format on
    const uint8_t bS[4] = {1, 1, 1, 1};
    for (const auto& c : cases) {
        const int32_t index[kEdgeIndexCount] = {30, 30, c.cb[0], c.cb[1], c.cr[0], c.cr[1]};
        const auto lines = RunUniformEdge(GetParam(), bS, index, kChromaIn30, kChromaIn30);
        for (int l = 0; l < 8; ++l) {
            ASSERT_EQ(lines[l], c.cb_out) << "Cb {" << c.cb[0] << "," << c.cb[1] << "}";
            ASSERT_EQ(lines[8 + l], c.cr_out) << "Cr {" << c.cr[0] << "," << c.cr[1] << "}";
        }
    }
}

// Each plane's lines pass or fail the thresholds on their own samples.
TEST_P(ChromaEdgeRoutineTest, EachPlaneDecidesItsOwnLines) {
    constexpr EdgeLineSamples kTooFar = {0, 0, 50, 50, 75, 75, 0, 0};  // |p0-q0| = alpha
    const uint8_t bS[4] = {3, 3, 3, 3};
    const int32_t index[kEdgeIndexCount] = {0, 0, 30, 30, 30, 30};
    auto lines = RunUniformEdge(GetParam(), bS, index, kChromaIn30, kTooFar);
    for (int l = 0; l < 8; ++l) {
        EXPECT_EQ(lines[l], kChromaBs3At30) << "Cb line " << l;
        EXPECT_EQ(lines[8 + l], kTooFar) << "Cr line " << l;
    }
    lines = RunUniformEdge(GetParam(), bS, index, kTooFar, kChromaIn30);
    for (int l = 0; l < 8; ++l) {
        EXPECT_EQ(lines[l], kTooFar) << "Cb line " << l;
        EXPECT_EQ(lines[8 + l], kChromaBs3At30) << "Cr line " << l;
    }
}

namespace {

// Samples around an edge at column (vertical) or row (horizontal) 8 of an area of 32
// rows of `width` (32 unless said otherwise):
// a level with small noise and a step across the edge, so that most lines pass the
// thresholds and the filters' arithmetic meets its limits at both ends of the range;
// or bytes near 0 and 255; or any bytes.
std::vector<uint8_t> EdgeArea(std::mt19937& rng, bool vertical, int width = 32) {
    std::vector<uint8_t> a(size_t(width) * 32);
    const int law = int(rng() % 3);
    const int level = int(rng() % 256), step = int(rng() % 41) - 20, noise = 1 + int(rng() % 8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < width; ++x) {
            int v;
            if (law == 0) {
                v = level + ((vertical ? x : y) >= 8 ? step : 0) + int(rng() % (2 * noise + 1)) - noise;
            } else if (law == 1) {
                static const int kNear[] = {0, 1, 2, 3, 252, 253, 254, 255};
                v = kNear[rng() % 8];
            } else {
                v = int(rng() & 255);
            }
            a[size_t(width) * y + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255
                                                                   : v);
        }
    return a;
}

// The installed routines (the AVX2 tier where the processor has it) and the SSE2 ones
// against their portable twins, sample for sample over the whole area, for random
// strengths (bS 4 on the first segment now and then) and indices.
TEST(EdgeFilterTwins, InstalledRoutinesMatchThePortableOnesOnEveryArea) {
    for (const KernelChoice choice : {KernelChoice::kSse2, KernelChoice::kSse2Only}) {
        SCOPED_TRACE(choice == KernelChoice::kSse2 ? "installed" : "SSE2 only");
        const EdgeFilterTable sse2 = InstalledEdgeFilters(choice);
        std::mt19937 rng(2401);
        for (int iter = 0; iter < 20000; ++iter) {
            const bool vertical = (iter & 1) != 0, chroma = (iter & 2) != 0;
            uint8_t bS[4];
            for (uint8_t& b : bS) b = uint8_t(rng() % 4);
            if (rng() % 8 == 0) bS[0] = 4;
            int32_t index[kEdgeIndexCount];
            for (int32_t& i : index) i = int32_t(rng() % 52);
            SetEdgeThresholds(index);
            std::vector<uint8_t> cb = EdgeArea(rng, vertical), cr = EdgeArea(rng, vertical);
            std::vector<uint8_t> cb2 = cb, cr2 = cr;
            uint8_t* const at = cb.data() + 8 * 32 + 8;
            uint8_t* const at2 = cb2.data() + 8 * 32 + 8;
            if (chroma) {
                ChromaEdgeFilter* fast = vertical ? sse2.chroma_vertical : sse2.chroma_horizontal;
                ChromaEdgeFilter* twin = vertical ? &FilterChromaVerticalEdge_C : &FilterChromaHorizontalEdge_C;
                fast(at, cr.data() + 8 * 32 + 8, bS, 32, index);
                twin(at2, cr2.data() + 8 * 32 + 8, bS, 32, index);
            } else {
                LumaEdgeFilter* fast = vertical ? sse2.luma_vertical : sse2.luma_horizontal;
                LumaEdgeFilter* twin = vertical ? &FilterLumaVerticalEdge_C : &FilterLumaHorizontalEdge_C;
                fast(at, bS, 32, index);
                twin(at2, bS, 32, index);
            }
            ASSERT_TRUE(cb == cb2 && cr == cr2)
                << (chroma ? "chroma " : "luma ") << (vertical ? "vertical" : "horizontal") << " iteration "
                << iter << " bS {" << int(bS[0]) << "," << int(bS[1]) << "," << int(bS[2]) << ","
                << int(bS[3]) << "} indexA " << index[kEdgeIndexA];
        }
    }
}

// Entries 8 and 9 (luma and chroma of an edge in one call) of the installed table and of
// the SSE2 forms against their portable twins, over a luma area at twice the chroma
// pitch, as a picture lays them out.
TEST(EdgeFilterTwins, AllPlanesRoutinesMatchThePortableOnes) {
    for (const KernelChoice choice : {KernelChoice::kSse2, KernelChoice::kSse2Only}) {
        SCOPED_TRACE(choice == KernelChoice::kSse2 ? "installed" : "SSE2 only");
        const EdgeFilterTable fast = InstalledEdgeFilters(choice);
        std::mt19937 rng(2402);
        for (int iter = 0; iter < 8000; ++iter) {
            const bool vertical = (iter & 1) != 0;
            uint8_t bS[4];
            for (uint8_t& b : bS) b = uint8_t(rng() % 5);
            if (rng() % 8 == 0) bS[0] = 4;
            int32_t index[kEdgeIndexCount];
            for (int32_t& i : index) i = int32_t(rng() % 52);
            SetEdgeThresholds(index);
            std::vector<uint8_t> y = EdgeArea(rng, vertical, 64), cb = EdgeArea(rng, vertical),
                                 cr = EdgeArea(rng, vertical);
            std::vector<uint8_t> y2 = y, cb2 = cb, cr2 = cr;
            constexpr int kLumaAt = 8 * 64 + 8, kChromaAt = 8 * 32 + 8;
            PlanesEdgeFilter* f = vertical ? fast.vertical_all_planes : fast.horizontal_all_planes;
            PlanesEdgeFilter* twin =
                vertical ? &FilterVerticalEdgeAllPlanes_C : &FilterHorizontalEdgeAllPlanes_C;
            f(y.data() + kLumaAt, cb.data() + kChromaAt, cr.data() + kChromaAt, bS, 64, index);
            twin(y2.data() + kLumaAt, cb2.data() + kChromaAt, cr2.data() + kChromaAt, bS, 64,
                 index);
            ASSERT_TRUE(y == y2 && cb == cb2 && cr == cr2)
                << (vertical ? "vertical" : "horizontal") << " iteration " << iter << " bS {"
                << int(bS[0]) << "," << int(bS[1]) << "," << int(bS[2]) << "," << int(bS[3])
                << "} luma " << (y == y2) << " Cb " << (cb == cb2) << " Cr " << (cr == cr2);
        }
    }
}

}  // namespace
