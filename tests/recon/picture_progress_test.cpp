// Progress words and the field map published after each macroblock, and the pictures
// that publish nothing until they are complete.
#include <gtest/gtest.h>

#include "picture_fixture.h"
#include "recon/edge_padding.h"
#include "recon/picture_progress.h"

namespace {

struct ProgressCase {
    const char* name;
    uint32_t structure;
    bool fields;
    uint32_t mb_y;
    int32_t other_field;  // progress of the other field (field pictures)
    int32_t own, frame, each_field;
};

const ProgressCase kProgress[] = {
    {"frame_row_0", kFramePicture, false, 0, 0, 0, 0, -1},
    {"frame_row_3", kFramePicture, false, 3, 0, 0, 0, -1},
    {"frame_row_4", kFramePicture, false, 4, 0, 4, 4, -1},
    {"frame_row_9_fields", kFramePicture, true, 9, 0, 9, 9, 4},
    {"frame_row_3_fields", kFramePicture, true, 3, 0, 0, 0, 0},
    {"bottom_row_6_top_complete", kBottomField, true, 6, kPictureComplete + 34, 6, 12, -1},
    {"bottom_row_6_top_not_started", kBottomField, true, 6, 0, 6, 0, -1},
    {"top_row_5_bottom_at_4", kTopField, true, 5, 4, 5, 8, -1},
};

class ProgressWords : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressWords, FollowTheMacroblockRow) {
    const ProgressCase& c = GetParam();
    TestEntry e(32, 640, c.fields);
    PictureRecord* pic = e.record(c.structure);
    if (c.structure == kTopField) e.bottom()->decoded_mb_rows.store(c.other_field);
    if (c.structure == kBottomField) e.top()->decoded_mb_rows.store(c.other_field);
    e.frame()->decoded_mb_rows.store(-7);
    PublishMbProgress(pic, 1, c.mb_y, true);
    EXPECT_EQ(pic->decoded_mb_rows.load(), c.own);
    EXPECT_EQ(e.frame()->decoded_mb_rows.load(), c.frame);
    if (c.each_field >= 0) {
        EXPECT_EQ(e.top()->decoded_mb_rows.load(), c.each_field);
        EXPECT_EQ(e.bottom()->decoded_mb_rows.load(), c.each_field);
    }
    // Field map of the frame: 0 for frame macroblocks, 1 at row 2 mb_y + parity of a
    // field's macroblock.
    const uint32_t map_row = c.structure == kFramePicture ? c.mb_y : 2 * c.mb_y + c.structure - 1;
    EXPECT_EQ(e.frame()->field_mb_map[map_row][1], c.structure == kFramePicture ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressWords, testing::ValuesIn(kProgress),
                         [](const testing::TestParamInfo<ProgressCase>& i) { return std::string(i.param.name); });

// Runs FinishMb over the macroblocks in the given address order.
void Walk(DecoderThreadContext* ctx, PictureRecord* f, const uint32_t* order, int n,
          int32_t* max_progress) {
    const uint32_t W = ctx->pic_width_in_mbs;
    for (int i = 0; i < n; ++i) {
        const uint32_t addr = order[i], x = addr % W, y = addr / W;
        FinishMb(ctx, f, f->plane_y[16 * y] + 16 * x, f->plane_cb[8 * y] + 8 * x, f->plane_cr[8 * y] + 8 * x,
                 int(f->stride), x, y, addr, true);
        *max_progress = std::max(*max_progress, f->decoded_mb_rows.load());
    }
}

// Macroblocks out of raster order that the worker did not foresee (it deblocks such a
// picture per macroblock): nothing is published per macroblock, and the picture is
// padded whole once its last macroblock has come.
TEST(FinishMb, PicturesOutOfRasterOrderPublishNothingAndArePaddedWhenComplete) {
    TestEntry e(16, 96, false);
    e.FillAll(0xEE);
    for (int y = 0; y < 96; ++y) e.frame()->plane_y[y][0] = uint8_t(y);
    ContextPtr ctx = MakeContext(1, 6);
    ctx->current_picture = e.frame();
    const uint32_t order[] = {3, 4, 5, 0, 1, 2};
    int32_t max_progress = 0;
    Walk(ctx.get(), e.frame(), order, 3, &max_progress);
    EXPECT_EQ(e.frame()->plane_y[50][-1], 0xEE);  // no per-macroblock margins
    Walk(ctx.get(), e.frame(), order + 3, 3, &max_progress);
    EXPECT_EQ(max_progress, 0);
    EXPECT_EQ(e.frame()->plane_y[50][-24], 50);
    EXPECT_EQ(e.frame()->plane_y[-40][-24], 0);
    EXPECT_EQ(e.frame()->plane_y[95 + 40][0], 95);
}

// A lost slice makes the order jump ahead: from there on nothing is published, and the
// picture that never completes is not padded.
TEST(FinishMb, AGapInTheOrderStopsPublication) {
    TestEntry e(16, 128, false);
    e.FillAll(0xEE);
    ContextPtr ctx = MakeContext(1, 8);
    ctx->current_picture = e.frame();
    const uint32_t order[] = {0, 1, 2, 3, 4, 6, 7};
    int32_t max_progress = 0;
    Walk(ctx.get(), e.frame(), order, 5, &max_progress);
    EXPECT_EQ(e.frame()->decoded_mb_rows.load(), 4);
    Walk(ctx.get(), e.frame(), order + 5, 2, &max_progress);
    EXPECT_EQ(e.frame()->decoded_mb_rows.load(), 4);
    EXPECT_EQ(e.frame()->plane_y[16 * 7][-1], 0xEE);
}

// Pictures that the worker deblocks once decoded (several slice groups, slices out of
// order) are padded by it after that: their macroblocks publish nothing and pad nothing,
// even in raster order.
TEST(FinishMb, SliceGroupPicturesLeavePaddingToTheWorker) {
    TestEntry e(16, 96, false);
    e.FillAll(0xEE);
    ContextPtr ctx = MakeContext(1, 6);
    ctx->picture_slice_groups = 1;
    ctx->current_picture = e.frame();
    const uint32_t order[] = {0, 1, 2, 3, 4, 5};
    int32_t max_progress = 0;
    Walk(ctx.get(), e.frame(), order, 6, &max_progress);
    EXPECT_EQ(max_progress, 0);
    EXPECT_EQ(e.frame()->plane_y[0][-1], 0xEE);
    EXPECT_EQ(e.frame()->plane_y[-1][0], 0xEE);
}

// A new picture in the same context starts its bookkeeping afresh.
TEST(FinishMb, ANewPictureStartsInRasterOrderAgain) {
    TestEntry a(16, 96, false), b(16, 96, false);
    ContextPtr ctx = MakeContext(1, 6);
    const uint32_t order[] = {0, 1, 2, 3, 4, 5};
    int32_t max_progress = 0;
    ctx->current_picture = a.frame();
    ctx->DOC = 4;
    Walk(ctx.get(), a.frame(), order + 2, 4, &max_progress);  // a damaged first picture
    EXPECT_EQ(max_progress, 0);
    ctx->current_picture = b.frame();
    ctx->DOC = 6;
    Walk(ctx.get(), b.frame(), order, 6, &max_progress);
    EXPECT_EQ(b.frame()->decoded_mb_rows.load(), 5);
}

}  // namespace
