// Margins and progress of reference pictures, macroblock by macroblock: the walk below
// writes each macroblock as reconstruction would (its last three luma rows and last
// chroma row first with values that the deblocking of the macroblock below replaces
// later), then runs the end of the macroblock (FinishMb). After every macroblock each
// sample that the published progress lets a reader touch must be final, and after the
// last one every filled margin and edge plane must hold what per-sample clipping of
// the coordinates gives (clause 8.4.2.2).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "picture_fixture.h"
#include "recon/edge_padding.h"
#include "recon/picture_progress.h"

namespace {

constexpr uint8_t kUnfilled = 0xEE;

// Final samples of the frame, by frame coordinates and plane (0 luma, 1 Cb, 2 Cr).
uint8_t Final(int plane, int x, int y) {
    const int v = x * 7 + y * 13 + ((x * y) % 31) + 50 * plane;
    return uint8_t(v % 251);  // never kUnfilled
}
uint8_t Stale(int plane, int x, int y) { return uint8_t(Final(plane, x, y) + 101); }

// The record's sample at its own (x, y) as a frame coordinate.
int FrameRow(const PictureRecord* r, int y) {
    return r->structure == kFramePicture ? y : 2 * y + int(r->structure - 1);
}

uint8_t Model(const PictureRecord* r, int plane, int x, int y) {
    const int w = plane ? int(r->chroma_width) : int(r->width);
    const int h = plane ? int(r->chroma_height) : int(r->height);
    return Final(plane, std::clamp(x, 0, w - 1), FrameRow(r, std::clamp(y, 0, h - 1)));
}

uint8_t** Rows(const PictureRecord* r, int plane) {
    return plane == 0 ? r->plane_y : plane == 1 ? r->plane_cb
                                                : r->plane_cr;
}
uint8_t** EdgeRows(const PictureRecord* r, int plane) {
    return plane == 0 ? r->border_y : plane == 1 ? r->border_cb
                                                 : r->border_cr;
}

// Writes macroblock (mb_x, mb_y) of rec, the rows that the next macroblock row's
// deblocking changes still stale (unless it is the last row), and makes the rows of
// the macroblock above final as that deblocking would.
void WriteMb(PictureRecord* rec, uint32_t mb_x, uint32_t mb_y, uint32_t rows_mb) {
    const bool last_row = mb_y + 1 == rows_mb;
    for (int plane = 0; plane < 3; ++plane) {
        const int n = plane ? 8 : 16, changed = plane ? 1 : 3;
        uint8_t** rows = Rows(rec, plane);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int px = int(mb_x) * n + x, py = int(mb_y) * n + y;
                const bool stale = !last_row && y >= n - changed;
                rows[py][px] = stale ? Stale(plane, px, FrameRow(rec, py)) : Final(plane, px, FrameRow(rec, py));
            }
        if (mb_y == 0) continue;
        for (int y = n - changed; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int px = int(mb_x) * n + x, py = int(mb_y - 1) * n + y;
                rows[py][px] = Final(plane, px, FrameRow(rec, py));
            }
    }
}

// What a reader of rec may touch with progress p: luma rows -20 .. 16p - 15 (all rows
// once complete), chroma rows -8 .. 8p - 8, columns 20 (chroma 8) beyond each side;
// near the field edges through the edge planes as inter prediction selects them.
testing::AssertionResult ReadableRowsFinal(const PictureRecord* rec, int32_t p) {
    const bool complete = p >= kPictureComplete;
    if (p <= 0) return testing::AssertionSuccess();  // nothing may be read yet
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? int(rec->chroma_width) : int(rec->width);
        const int h = plane ? int(rec->chroma_height) : int(rec->height);
        const int side = plane ? 8 : 20, above = plane ? 8 : 20, below = plane ? 8 : 19;
        const int last = complete ? h + below : (plane ? 8 * p - 8 : 16 * p - 15);
        // A bottom field reads above its row 0 from the edge plane, a top field below its
        // last row; elsewhere the reads come from the record's own rows.
        const int plane_first = rec->structure == kBottomField ? 0 : -above;
        const int plane_last = rec->structure == kTopField ? h - 1 : last;
        for (int y = plane_first; y <= std::min(last, plane_last); ++y)
            for (int x = -side; x < w + side; ++x)
                if (Rows(rec, plane)[y][x] != Model(rec, plane, x, y))
                    return testing::AssertionFailure()
                           << "plane " << plane << " row " << y << " column " << x << " progress " << p;
        if (rec->structure == kFramePicture) continue;
        const int edge_first = -above, edge_last = plane ? 7 : 19;
        if (rec->structure == kBottomField && p > 0) {
            for (int y = edge_first; y <= std::min(last, edge_last); ++y)
                for (int x = -side; x < w + side; ++x)
                    if (EdgeRows(rec, plane)[y][x] != Model(rec, plane, x, y))
                        return testing::AssertionFailure()
                               << "bottom edge plane " << plane << " row " << y << " column " << x;
        }
        if (rec->structure == kTopField && complete) {
            for (int y = edge_first; y <= edge_last; ++y)
                for (int x = -side; x < w + side; ++x)
                    if (EdgeRows(rec, plane)[y][x] != Model(rec, plane, x, h + y))
                        return testing::AssertionFailure()
                               << "top edge plane " << plane << " row " << y << " column " << x;
        }
    }
    return testing::AssertionSuccess();
}

// The whole filled margin area of a frame after its pictures are complete.
testing::AssertionResult FrameMarginsFilled(const PictureRecord* f) {
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? int(f->chroma_width) : int(f->width);
        const int h = plane ? int(f->chroma_height) : int(f->height);
        const int side = plane ? kChromaSideFill : kLumaSideFill;
        const int above = plane ? kChromaRowsAboveFilled : kLumaRowsFilled;
        const int below = plane ? kChromaRowsBelowFilled : kLumaRowsFilled;
        for (int y = -above; y < h + below; ++y)
            for (int x = -side; x < w + side; ++x)
                if (Rows(f, plane)[y][x] != Model(f, plane, x, y))
                    return testing::AssertionFailure() << "plane " << plane << " row " << y << " column " << x;
    }
    return testing::AssertionSuccess();
}

struct WalkCase {
    const char* name;
    int width, height;       // luma samples of the frame
    bool fields;             // the entry has field records (frame_mbs_only_flag 0)
    uint32_t structures[2];  // the pictures decoded into the entry, in order
    int pictures;
    bool check_each_mb;
};

class EdgePaddingWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(EdgePaddingWalk, ReadableSamplesAreFinalAndMarginsMatchClipping) {
    const WalkCase& c = GetParam();
    TestEntry e(c.width, c.height, c.fields);
    e.FillAll(kUnfilled);
    const uint32_t W = uint32_t(c.width / 16);
    for (int n = 0; n < c.pictures; ++n) {
        PictureRecord* rec = e.record(c.structures[n]);
        const uint32_t H = rec->height / 16;
        ContextPtr ctx = MakeContext(W, H);
        ctx->current_picture = rec;
        ctx->DOC = 2 * n;
        rec->decoded_mb_rows.store(0);
        const int stride = int(rec->stride) << (rec->structure ? 1 : 0);
        for (uint32_t mb_y = 0; mb_y < H; ++mb_y)
            for (uint32_t mb_x = 0; mb_x < W; ++mb_x) {
                WriteMb(rec, mb_x, mb_y, H);
                FinishMb(ctx.get(), rec, rec->plane_y[16 * mb_y] + 16 * mb_x,
                         rec->plane_cb[8 * mb_y] + 8 * mb_x, rec->plane_cr[8 * mb_y] + 8 * mb_x,
                         stride, mb_x, mb_y, mb_y * W + mb_x, true);
                if (!c.check_each_mb) continue;
                ASSERT_TRUE(ReadableRowsFinal(rec, rec->decoded_mb_rows.load()))
                    << c.name << " after macroblock " << mb_x << "," << mb_y;
                if (rec->structure == kFramePicture && c.fields) {
                    ASSERT_TRUE(ReadableRowsFinal(e.top(), e.top()->decoded_mb_rows.load()));
                    ASSERT_TRUE(ReadableRowsFinal(e.bottom(), e.bottom()->decoded_mb_rows.load()));
                }
            }
        // Completion as the end of the picture writes it.
        rec->decoded_mb_rows.store(kPictureComplete + int32_t(H));
        EXPECT_TRUE(ReadableRowsFinal(rec, kPictureComplete)) << c.name;
    }
    if (c.pictures == 2 || c.structures[0] == kFramePicture) {
        EXPECT_TRUE(FrameMarginsFilled(e.frame())) << c.name;
    }
    if (c.fields && (c.pictures == 2 || c.structures[0] == kFramePicture)) {
        EXPECT_TRUE(ReadableRowsFinal(e.top(), kPictureComplete)) << c.name;
        EXPECT_TRUE(ReadableRowsFinal(e.bottom(), kPictureComplete)) << c.name;
    }
}

const WalkCase kWalks[] = {
    {"frame_3x6", 48, 96, false, {kFramePicture}, 1, true},
    {"frame_3x8_fields", 48, 128, true, {kFramePicture}, 1, true},
    {"frame_one_mb_wide", 16, 96, false, {kFramePicture}, 1, true},
    {"frame_small_2x2_fields", 32, 32, true, {kFramePicture}, 1, true},
    {"frame_small_2x4", 32, 64, false, {kFramePicture}, 1, true},
    {"fields_top_then_bottom", 48, 192, true, {kTopField, kBottomField}, 2, true},
    {"fields_bottom_then_top", 48, 192, true, {kBottomField, kTopField}, 2, true},
    {"fields_small_2_rows", 32, 64, true, {kTopField, kBottomField}, 2, true},
    {"frame_1920x1088", 1920, 1088, false, {kFramePicture}, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, EdgePaddingWalk, testing::ValuesIn(kWalks),
                         [](const testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// The side margins of luma rows 13 to 15 and chroma row 7 of each macroblock row but the
// last take the samples that the next row's deblocking leaves, not the earlier ones.
TEST(EdgePadding, SideMarginsOfDeblockedRowsTakeTheFinalSamples) {
    TestEntry e(32, 64, false);
    e.FillAll(kUnfilled);
    ContextPtr ctx = MakeContext(2, 4);
    PictureRecord* f = e.frame();
    ctx->current_picture = f;
    for (uint32_t mb_y = 0; mb_y < 4; ++mb_y)
        for (uint32_t mb_x = 0; mb_x < 2; ++mb_x) {
            WriteMb(f, mb_x, mb_y, 4);
            FinishMb(ctx.get(), f, f->plane_y[16 * mb_y] + 16 * mb_x, f->plane_cb[8 * mb_y] + 8 * mb_x,
                     f->plane_cr[8 * mb_y] + 8 * mb_x, int(f->stride), mb_x, mb_y, mb_y * 2 + mb_x, true);
        }
    for (int y : {13, 14, 15, 29, 30, 31, 45, 46, 47}) {
        EXPECT_EQ(f->plane_y[y][-1], Final(0, 0, y)) << y;
        EXPECT_EQ(f->plane_y[y][-24], Final(0, 0, y)) << y;
        EXPECT_EQ(f->plane_y[y][32 + 23], Final(0, 31, y)) << y;
    }
    for (int y : {7, 15, 23}) {
        EXPECT_EQ(f->plane_cb[y][-16], Final(1, 0, y)) << y;
        EXPECT_EQ(f->plane_cr[y][16 + 15], Final(2, 15, y)) << y;
    }
}

// A bottom field picture fills its edge planes at its macroblock row 2 and never writes
// the frame rows above the frame; a frame without field records has no edge planes to
// fill, and one with them fills both.
TEST(EdgePadding, BottomFieldFillsItsEdgePlanesAtRowTwoAndNothingAbove) {
    TestEntry e(32, 256, true);
    e.FillAll(kUnfilled);
    PictureRecord* b = e.bottom();
    ContextPtr ctx = MakeContext(2, 8);
    ctx->current_picture = b;
    const int stride = 2 * int(b->stride);
    for (uint32_t addr = 0; addr < 16; ++addr) {
        const uint32_t mb_x = addr % 2, mb_y = addr / 2;
        WriteMb(b, mb_x, mb_y, 8);
        FinishMb(ctx.get(), b, b->plane_y[16 * mb_y] + 16 * mb_x, b->plane_cb[8 * mb_y] + 8 * mb_x,
                 b->plane_cr[8 * mb_y] + 8 * mb_x, stride, mb_x, mb_y, addr, true);
        if (addr == 3) {
            EXPECT_EQ(b->border_y[0][0], kUnfilled);  // row 1 done, row 2 not begun
        }
        if (addr == 4) {
            EXPECT_EQ(b->border_y[19][5], Model(b, 0, 5, 19));
            EXPECT_EQ(b->border_y[-20][-24], Model(b, 0, 0, 0));
            EXPECT_EQ(b->border_cb[8][3], Model(b, 1, 3, 8));
            EXPECT_EQ(b->border_cr[-8][15], Model(b, 2, 15, 0));
        }
    }
    for (int y = -40; y < 0; ++y) EXPECT_EQ(e.frame()->plane_y[y][0], kUnfilled) << y;
    for (int y = -16; y < 0; ++y) EXPECT_EQ(e.frame()->plane_cb[y][0], kUnfilled) << y;
    EXPECT_EQ(e.top()->border_y[0][0], kUnfilled);
}

// Every sample of rec, final.
void WriteWholePicture(PictureRecord* rec) {
    for (int plane = 0; plane < 3; ++plane) {
        const int n = plane ? 8 : 16;
        for (int y = 0; y < int(rec->height) / (16 / n); ++y)
            for (int x = 0; x < int(rec->width) / (16 / n); ++x)
                Rows(rec, plane)[y][x] = Final(plane, x, FrameRow(rec, y));
    }
}

// Frame rows from first to last (margins at the sides included) still hold kUnfilled.
bool FrameRowsUnfilled(const PictureRecord* f, int plane, int first, int last) {
    const int w = plane ? int(f->chroma_width) : int(f->width);
    const int side = plane ? kChromaSideFill : kLumaSideFill;
    for (int y = first; y <= last; ++y)
        for (int x = -side; x < w + side; ++x)
            if (Rows(f, plane)[y][x] != kUnfilled) return false;
    return true;
}

// The whole-picture padding of pictures whose macroblocks came out of raster order.
TEST(EdgePadding, PadPictureBordersPadsFramesAndFieldsWhole) {
    {
        ContextPtr ctx = MakeContext(3, 4);
        PadPictureBorders(ctx.get());  // no current picture: nothing, no fault
    }
    TestEntry e(48, 128, true);
    e.FillAll(kUnfilled);
    for (uint32_t s : {kTopField, kBottomField}) {
        PictureRecord* rec = e.record(s);
        WriteWholePicture(rec);
        ContextPtr ctx = MakeContext(3, 4);
        ctx->current_picture = rec;
        PadPictureBorders(ctx.get());
        EXPECT_TRUE(ReadableRowsFinal(rec, kPictureComplete)) << s;
    }

    TestEntry f(32, 64, true);
    f.FillAll(kUnfilled);
    for (int plane = 0; plane < 3; ++plane) {
        const int n = plane ? 2 : 1;
        for (int y = 0; y < 64 / n; ++y)
            for (int x = 0; x < 32 / n; ++x) Rows(f.frame(), plane)[y][x] = Final(plane, x, y);
    }
    ContextPtr ctx = MakeContext(2, 4);
    ctx->current_picture = f.frame();
    PadPictureBorders(ctx.get());
    EXPECT_TRUE(FrameMarginsFilled(f.frame()));
    // A frame that later pictures may read as fields gets both fields' edge planes.
    EXPECT_TRUE(ReadableRowsFinal(f.top(), kPictureComplete));
    EXPECT_TRUE(ReadableRowsFinal(f.bottom(), kPictureComplete));
}

// The two fields of a pair are padded by two workers at once: each fills only its own
// part of the frame's margins (a top field the rows above, a bottom field the rows
// below), and once both are padded, in either order, the pair reads as a frame.
TEST(EdgePadding, PadPictureBordersOfAFieldLeavesTheOtherFieldsMargin) {
    for (bool top_first : {true, false}) {
        TestEntry e(48, 128, true);
        e.FillAll(kUnfilled);
        PictureRecord* order[2] = {e.top(), e.bottom()};
        if (!top_first) std::swap(order[0], order[1]);
        for (int n = 0; n < 2; ++n) {
            WriteWholePicture(order[n]);
            ContextPtr ctx = MakeContext(3, 4);
            ctx->current_picture = order[n];
            PadPictureBorders(ctx.get());
            if (n == 1) break;
            const PictureRecord* f = e.frame();
            for (int plane = 0; plane < 3; ++plane) {
                const int h = plane ? int(f->chroma_height) : int(f->height);
                const int above = plane ? kChromaRowsAboveFilled : kLumaRowsFilled;
                const int below = plane ? kChromaRowsBelowFilled : kLumaRowsFilled;
                if (top_first)
                    EXPECT_TRUE(FrameRowsUnfilled(f, plane, h, h + below - 1)) << "rows below, plane " << plane;
                else
                    EXPECT_TRUE(FrameRowsUnfilled(f, plane, -above, -1)) << "rows above, plane " << plane;
            }
        }
        EXPECT_TRUE(FrameMarginsFilled(e.frame())) << (top_first ? "top first" : "bottom first");
        EXPECT_TRUE(ReadableRowsFinal(e.top(), kPictureComplete));
        EXPECT_TRUE(ReadableRowsFinal(e.bottom(), kPictureComplete));
    }
}

}  // namespace
