#include "deblock/edge_filter_table.h"

#include <gtest/gtest.h>

#include "deblock/sse2/edge_filters_sse2.h"

// Entries 4 to 7 exist only in portable form.
TEST(EdgeFilterTable, MixedEntriesHoldTheMixedRoutines) {
    for (uint32_t simd : {0u, 1u}) {
        set_filter_kernels(simd);
        const EdgeFilterTable& t = GetEdgeFilterTable();
        EXPECT_EQ(t.luma_mixed_left_field_mb.load(), &FilterLumaMixedLeftEdge_FieldMb);
        EXPECT_EQ(t.luma_mixed_left_frame_mb.load(), &FilterLumaMixedLeftEdge_FrameMb);
        EXPECT_EQ(t.chroma_mixed_left_field_mb.load(), &FilterChromaMixedLeftEdge_FieldMb);
        EXPECT_EQ(t.chroma_mixed_left_frame_mb.load(), &FilterChromaMixedLeftEdge_FrameMb);
    }
}

// set_filter_kernels(1) puts the vectorised forms into entries 0 to 3.
TEST(EdgeFilterTable, VectorisedFormsAreInstalled) {
    set_filter_kernels(1);
    const EdgeFilterTable& t = GetEdgeFilterTable();
    EXPECT_EQ(t.luma_vertical.load(), &FilterLumaVerticalEdge);
    EXPECT_EQ(t.luma_horizontal.load(), &FilterLumaHorizontalEdge);
    EXPECT_EQ(t.chroma_vertical.load(), &FilterChromaVerticalEdge);
    EXPECT_EQ(t.chroma_horizontal.load(), &FilterChromaHorizontalEdge);
}

// Once installed, the routines stay: a later decoder's set-up (portable or not) writes
// nothing that another decoder could see change under it.
TEST(EdgeFilterTable, InstalledRoutinesAreNeverRewritten) {
    set_filter_kernels(1);
    const EdgeFilterTable& t = GetEdgeFilterTable();
    const LumaEdgeFilter luma[2] = {t.luma_vertical.load(), t.luma_horizontal.load()};
    const ChromaEdgeFilter chroma[2] = {t.chroma_vertical.load(), t.chroma_horizontal.load()};
    for (uint32_t simd : {0u, 1u, 0u}) {
        set_filter_kernels(simd);
        EXPECT_EQ(t.luma_vertical.load(), luma[0]);
        EXPECT_EQ(t.luma_horizontal.load(), luma[1]);
        EXPECT_EQ(t.chroma_vertical.load(), chroma[0]);
        EXPECT_EQ(t.chroma_horizontal.load(), chroma[1]);
    }
    EXPECT_NE(luma[0], nullptr);
    EXPECT_NE(chroma[0], nullptr);
}
