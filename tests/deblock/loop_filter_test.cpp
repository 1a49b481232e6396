// Sample-level behaviour of the filter objects that the random model comparison does
// not isolate: Cr's own chroma QP, macroblocks of slices with deblocking off, the 8x8
// transform's inner edges, chroma of large pictures, and the whole-picture mode of
// pictures decoded out of address order.
#include <gtest/gtest.h>

#include <vector>

#include "deblock/loop_filter.h"
#include "deblock_world.h"
#include "decoder/picture_queue.h"
#include "support/bit_writer.h"

namespace {

// Luma and chroma of a macroblock at level v, with a small ripple so that filtering
// shows.
void FillMb(DeblockWorld& w, uint32_t addr, int v) {
    const MbPosition p = w.Position(addr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            *w.luma(int(16 * p.x) + x, int(16 * p.y) + y) = uint8_t(v + ((x + y) & 1));
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                *w.chroma(plane, int(8 * p.x) + x, int(8 * p.y) + y) = uint8_t(v + ((x + y) & 1));
}

bool ChromaRegionChanged(DeblockWorld& w, const std::vector<uint8_t>& before_plane, int plane,
                         int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (*w.chroma(plane, x, y) != before_plane[size_t(y) * 64 + size_t(x)]) return true;
    return false;
}

std::vector<uint8_t> ChromaPlane(DeblockWorld& w, int plane, int width, int height) {
    std::vector<uint8_t> v(size_t(64) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) v[size_t(y) * 64 + size_t(x)] = *w.chroma(plane, x, y);
    return v;
}

// Cb and Cr with identical samples and QPs: the Cb offset takes indexA below 16 (no
// filtering), the Cr offset well above it.
TEST(LoopFilter, CrUsesItsOwnChromaQp) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff}) {
        DeblockWorld w(2, layout == WorldLayout::kMbaff ? 2 : 1, layout);
        w.ctx->picture_kind = kSliceI;
        for (uint32_t a = 0; a < w.mb_count(); ++a) {
            w.mb(a).mb_kind = kMbIntra16x16;
            w.mb(a).qp = 20;
        }
        w.pps.chroma_qp_index_offset = -12;
        w.pps.second_chroma_qp_index_offset = 12;
        w.Finish();
        for (uint32_t a = 0; a < w.mb_count(); ++a) FillMb(w, a, w.Position(a).x ? 120 : 110);
        const std::vector<uint8_t> cb = ChromaPlane(w, 0, 16, 8 * int(w.H));
        const std::vector<uint8_t> cr = ChromaPlane(w, 1, 16, 8 * int(w.H));
        ASSERT_EQ(cb, cr);
        w.DeblockAll();
        EXPECT_FALSE(ChromaRegionChanged(w, cb, 0, 0, 16, 0, 8 * int(w.H)));
        EXPECT_TRUE(ChromaRegionChanged(w, cr, 1, 7, 9, 0, 8));  // across the left edge
    }
}

// Macroblock 0 in a slice with idc 1 filters nothing of its own; macroblock 1 (idc 0)
// still filters the edge they share, up to three luma columns into macroblock 0.
TEST(LoopFilter, IdcOneMacroblockStillFilteredByItsNeighbour) {
    DeblockWorld w(2, 1, WorldLayout::kFrame);
    w.ctx->picture_kind = kSliceI;
    w.slice_of = {0, 1};
    for (uint32_t a = 0; a < 2; ++a) {
        w.mb(a).mb_kind = kMbIntra4x4;
        w.mb(a).qp = 36;
    }
    w.mb(0).disable_deblocking_filter_idc = 1;
    w.Finish();
    // Steps at every inner edge of macroblock 0 and at the shared edge.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) *w.luma(x, y) = uint8_t(100 + 6 * (x / 4 % 2));
    const std::vector<uint8_t> before = w.Snapshot();
    std::vector<uint8_t> columns_before(32);
    for (int x = 0; x < 32; ++x) columns_before[size_t(x)] = *w.luma(x, 5);
    w.DeblockAll();
    for (int x = 0; x < 13; ++x) EXPECT_EQ(*w.luma(x, 5), columns_before[size_t(x)]) << x;
    bool changed = false;
    for (int x = 13; x < 16; ++x) changed |= *w.luma(x, 5) != columns_before[size_t(x)];
    EXPECT_TRUE(changed);
    EXPECT_NE(w.Snapshot(), before);
}

// With the 8x8 transform the luma edges at 4 and 12 are no edges, whatever their bS;
// the chroma edge inside the macroblock still is.
TEST(LoopFilter, Transform8x8SkipsLumaEdges4And12) {
    DeblockWorld w(1, 1, WorldLayout::kFrame);
    w.ctx->picture_kind = kSliceI;
    w.mb(0).mb_kind = kMbIntra8x8;
    w.mb(0).transform_size_8x8_flag = 1;
    w.mb(0).qp = 40;
    // Vertical stripes: a step at every fourth column, none across rows.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) *w.luma(x, y) = uint8_t(100 + 8 * (x / 4 % 2));
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) *w.chroma(plane, x, y) = uint8_t(100 + 8 * (x / 4));
    w.DeblockAll();
    for (int y = 0; y < 16; ++y) {
        for (int x : {0, 1, 2, 3, 4, 11, 12, 13, 14, 15})
            EXPECT_EQ(*w.luma(x, y), 100 + 8 * (x / 4 % 2)) << x << "," << y;
        EXPECT_NE(*w.luma(7, y), 108);  // the edge at 8 is filtered
    }
    EXPECT_NE(*w.chroma(0, 3, 0), 100);
    EXPECT_NE(*w.chroma(1, 4, 7), 108);
}

// Chroma of large pictures without full quality: only the outer edges of P_Skip
// macroblocks; luma everywhere.
TEST(LoopFilter, LargePictureChromaOnlyOnPSkipOuterEdges) {
    for (int32_t kind : {int32_t(kMbSkipDirect), int32_t(kMb16x16)}) {
        DeblockWorld w(2, 1, WorldLayout::kFrame);
        w.ctx->picture_kind = kSliceP;
        for (uint32_t a = 0; a < 2; ++a) {
            w.mb(a).qp = 40;
            for (uint32_t b = 0; b < 16; ++b) {
                w.SetBlockMotion(a, b & 3, b >> 2, 0, 0, 100, int16_t(a * 8), 0);
                w.SetBlockMotion(a, b & 3, b >> 2, 1, -1, 0, 0, 0);
            }
        }
        w.mb(0).mb_kind = kMb16x16;
        w.mb(1).mb_kind = kind;
        w.Finish();
        FillMb(w, 0, 110);
        FillMb(w, 1, 116);
        const std::vector<uint8_t> cb = ChromaPlane(w, 0, 16, 8);
        const uint8_t luma_before = *w.luma(16, 3);
        w.filter.chroma_edges = 0;
        w.DeblockAll();
        EXPECT_NE(*w.luma(16, 3), luma_before);
        EXPECT_EQ(ChromaRegionChanged(w, cb, 0, 7, 9, 0, 8), kind == kMbSkipDirect);
    }
}

// ---- pictures decoded out of address order

std::vector<uint8_t> SlicePayload(uint32_t first_mb) {
    BitWriter b;
    b.Ue(first_mb).Ue(5).Ue(0).U(4, 0).Trailing();
    return b.bytes();
}

TEST(WholePictureDeblocking, ChosenBySliceGroupsAndSliceOrder) {
    struct Case {
        uint32_t slice_groups_minus1;
        std::vector<uint32_t> first_mbs;
        bool whole;
    };
    // clang-format off
    const Case cases[] = {
        {0, {0}, false},           {0, {0, 40, 80}, false}, {0, {0, 80, 40}, true},
        {0, {40, 0}, true},        {0, {20, 20}, true},     {2, {0}, true},
        {1, {0, 10, 99}, true},    {0, {}, false},          {0, {0, 8160, 300}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(DeblockAfterPicture(c.slice_groups_minus1, c.first_mbs.data(), int32_t(c.first_mbs.size())),
                  c.whole);
        // The same from the payloads of a queued picture.
        PictureQueueSlot slot{};
        std::vector<std::vector<uint8_t>> payloads;
        for (uint32_t m : c.first_mbs) payloads.push_back(SlicePayload(m));
        std::vector<QueuedSlice> slices(payloads.size());
        for (size_t k = 0; k < payloads.size(); ++k) {
            slices[k].payload = payloads[k].data();
            slices[k].payload_length = int32_t(payloads[k].size());
        }
        slot.slices = slices.data();
        slot.slice_count.store(int32_t(payloads.size()));
        EXPECT_EQ(DeblockAfterPicture(c.slice_groups_minus1, &slot), c.whole);
    }
}

// In whole-picture mode FilterMb leaves every macroblock alone (FilterPicture does the
// work once the picture is complete); leaving the mode restores per-macroblock work.
TEST(WholePictureDeblocking, FilterMbIdleInWholePictureMode) {
    for (WorldLayout layout : {WorldLayout::kFrame, WorldLayout::kMbaff}) {
        DeblockWorld w(2, 2, layout);
        FillIntraPictureToFilter(w, 5);
        const std::vector<uint8_t> before = w.Snapshot();
        BeginPictureDeblocking(w.ctx.get(), 1);
        EXPECT_EQ(w.filter.whole_picture, 1u);
        EXPECT_EQ(w.filter_mbaff.whole_picture, 1u);
        for (uint32_t a = 0; a < w.mb_count(); ++a) w.ctx->active_loop_filter->FilterMb(w.ctx.get(), &w.pic, a);
        EXPECT_EQ(w.Snapshot(), before);
        BeginPictureDeblocking(w.ctx.get(), 0);
        EXPECT_EQ(w.filter.whole_picture, 0u);
        EXPECT_EQ(w.filter_mbaff.whole_picture, 0u);
    }
}

}  // namespace
