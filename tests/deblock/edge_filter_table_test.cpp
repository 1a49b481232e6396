#include "deblock/edge_filter_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "deblock/sse2/edge_filters_sse2.h"

namespace {

EdgeFilterTable Filled(KernelChoice kernels) {
    EdgeFilterTable t;
    std::memset(&t, 0, sizeof(t));
    FillEdgeFilterTable(&t, kernels);
    return t;
}

// Entries 0 to 3 take the chosen forms; entries 4 to 7 exist only in portable form and
// are the same for either choice.
TEST(EdgeFilterTable, EachChoiceFillsEveryEntryWithItsForms) {
    const EdgeFilterTable portable = Filled(KernelChoice::kPortable);
    EXPECT_EQ(portable.luma_vertical, &FilterLumaVerticalEdge_C);
    EXPECT_EQ(portable.luma_horizontal, &FilterLumaHorizontalEdge_C);
    EXPECT_EQ(portable.chroma_vertical, &FilterChromaVerticalEdge_C);
    EXPECT_EQ(portable.chroma_horizontal, &FilterChromaHorizontalEdge_C);

    const EdgeFilterTable sse2 = Filled(KernelChoice::kSse2);
    EXPECT_EQ(sse2.luma_vertical, &FilterLumaVerticalEdge);
    EXPECT_EQ(sse2.luma_horizontal, &FilterLumaHorizontalEdge);
    EXPECT_EQ(sse2.chroma_vertical, &FilterChromaVerticalEdge);
    EXPECT_EQ(sse2.chroma_horizontal, &FilterChromaHorizontalEdge);

    for (const EdgeFilterTable* t : {&portable, &sse2}) {
        EXPECT_EQ(t->luma_mixed_left_field_mb, &FilterLumaMixedLeftEdge_FieldMb);
        EXPECT_EQ(t->luma_mixed_left_frame_mb, &FilterLumaMixedLeftEdge_FrameMb);
        EXPECT_EQ(t->chroma_mixed_left_field_mb, &FilterChromaMixedLeftEdge_FieldMb);
        EXPECT_EQ(t->chroma_mixed_left_frame_mb, &FilterChromaMixedLeftEdge_FrameMb);
    }
}

}  // namespace
