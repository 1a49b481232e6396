/*
 * Checks by address, without running a filter, which routine FillEdgeFilterTable installs for each
 * of three kernel choices. Each table is filled from zeroed memory and compared entry by entry
 * with the expected functions. The mixed-edge entries are compared last, in one loop over the
 * three tables.
 */
#include "deblock/edge_filter_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "deblock/avx2/edge_filters_avx2.h"
#include "deblock/sse2/edge_filters_sse2.h"

namespace {

EdgeFilterTable Filled(KernelChoice kernels) {
    EdgeFilterTable t;
    // Without this an entry that the fill skipped would hold an indeterminate value; zeroed, it
    // compares as null and fails its check.
    std::memset(&t, 0, sizeof(t));
    FillEdgeFilterTable(&t, kernels);
    return t;
}

// Entries 0 to 3, 8 and 9 take the chosen forms; entries 4 to 7 exist only in portable form and
// are the same for either choice.
TEST(EdgeFilterTable, EachChoiceFillsEveryEntryWithItsForms) {
    const EdgeFilterTable portable = Filled(KernelChoice::kPortable);
    EXPECT_EQ(portable.luma_vertical, &FilterLumaVerticalEdge_C);
    EXPECT_EQ(portable.luma_horizontal, &FilterLumaHorizontalEdge_C);
    EXPECT_EQ(portable.chroma_vertical, &FilterChromaVerticalEdge_C);
    EXPECT_EQ(portable.chroma_horizontal, &FilterChromaHorizontalEdge_C);
    EXPECT_EQ(portable.vertical_all_planes, &FilterVerticalEdgeAllPlanes_C);
    EXPECT_EQ(portable.horizontal_all_planes, &FilterHorizontalEdgeAllPlanes_C);

    // These expectations hold on any processor, since this choice stays with the SSE2 forms even
    // where AVX2 is present.
    const EdgeFilterTable sse2 = Filled(KernelChoice::kSse2Only);
    EXPECT_EQ(sse2.luma_vertical, &FilterLumaVerticalEdge);
    EXPECT_EQ(sse2.luma_horizontal, &FilterLumaHorizontalEdge);
    EXPECT_EQ(sse2.chroma_vertical, &FilterChromaVerticalEdge);
    EXPECT_EQ(sse2.chroma_horizontal, &FilterChromaHorizontalEdge);
    EXPECT_EQ(sse2.vertical_all_planes, &FilterVerticalEdgeAllPlanes);
    EXPECT_EQ(sse2.horizontal_all_planes, &FilterHorizontalEdgeAllPlanes);

    // kSse2 takes the AVX2 tier where the processor has it.
    const EdgeFilterTable best = Filled(KernelChoice::kSse2);
    // Asked at run time, so the expected tier follows the machine running the test. Taking the
    // address of an AVX2 routine executes none of its instructions, so the comparisons below also
    // work without AVX2.
    const bool avx2 = __builtin_cpu_supports("avx2");
    EXPECT_EQ(best.luma_vertical, avx2 ? &FilterLumaVerticalEdge_Avx2 : &FilterLumaVerticalEdge);
    EXPECT_EQ(best.luma_horizontal,
              avx2 ? &FilterLumaHorizontalEdge_Avx2 : &FilterLumaHorizontalEdge);
    EXPECT_EQ(best.chroma_vertical,
              avx2 ? &FilterChromaVerticalEdge_Avx2 : &FilterChromaVerticalEdge);
    EXPECT_EQ(best.chroma_horizontal,
              avx2 ? &FilterChromaHorizontalEdge_Avx2 : &FilterChromaHorizontalEdge);
    EXPECT_EQ(best.vertical_all_planes,
              avx2 ? &FilterVerticalEdgeAllPlanes_Avx2 : &FilterVerticalEdgeAllPlanes);
    EXPECT_EQ(best.horizontal_all_planes,
              avx2 ? &FilterHorizontalEdgeAllPlanes_Avx2 : &FilterHorizontalEdgeAllPlanes);

    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong entry across the three
    // tables.
    for (const EdgeFilterTable* t : {&portable, &sse2, &best}) {
        EXPECT_EQ(t->luma_mixed_left_field_mb, &FilterLumaMixedLeftEdge_FieldMb);
        EXPECT_EQ(t->luma_mixed_left_frame_mb, &FilterLumaMixedLeftEdge_FrameMb);
        EXPECT_EQ(t->chroma_mixed_left_field_mb, &FilterChromaMixedLeftEdge_FieldMb);
        EXPECT_EQ(t->chroma_mixed_left_frame_mb, &FilterChromaMixedLeftEdge_FrameMb);
    }
}

}  // namespace
