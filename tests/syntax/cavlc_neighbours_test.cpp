// Neighbour loading of the CAVLC reader: availability through the slice map, the
// non-zero counts and nC, the intra masks and mode cache, and the motion caches.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/slice_data.h"
#include "support/mb_context_fixture.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

struct NeighbourFixture {
    NeighbourFixture(int w, int h) : f(w, h), reader(nullptr) {}
    MbContextFixture f;
    H264SyntaxReader_cavlc reader;
    void Map(uint32_t addr, SliceMapEntry slice) { f.ctx->slice_map[addr + addr / uint32_t(f.width)] = slice; }
};

TEST(CavlcNeighbours, SliceMapDecidesAvailability) {
    NeighbourFixture t(4, 3);
    // Macroblock 5 (column 1, row 1) in slice 2; its left neighbour in slice 1, the row
    // above in slice 2 (slices need not follow raster order).
    t.f.ctx->slice_number = 2;
    t.Map(4, 1);
    for (uint32_t a : {0u, 1u, 2u}) t.Map(a, 2);
    uint8_t* above = t.f.ctx->nnz_records + 16 * 1;
    above[4] = 6;  // block 10 of the macroblock above
    t.f.ctx->mb_records[1].mb_kind = kMb16x16;
    MbRecord* mb = t.f.At(5);
    t.reader.LoadNeighbourContext(t.f.ctx, kMb16x16);
    EXPECT_EQ(mb->left_available, 0);
    EXPECT_EQ(mb->top_available, 1);
    for (int e : {11, 19, 27, 35, 8, 16, 32, 40}) EXPECT_EQ(t.f.ctx->nnz_cache[e], kNnzUnavailable) << e;
    EXPECT_EQ(t.reader.PredictTotalCoeff(t.f.ctx, 0), 6) << "nC is nB alone";
    EXPECT_EQ(t.f.ctx->ref_idx_cache[0][11], kRefUnavailable);
    EXPECT_NE(t.f.ctx->ref_idx_cache[0][4], kRefUnavailable);
    EXPECT_EQ(t.f.ctx->slice_map[5 + 1], 2) << "the macroblock's own entry";
}

TEST(CavlcNeighbours, PictureEdgesAreUnavailable) {
    NeighbourFixture t(3, 2);
    for (uint32_t a = 0; a < 6; ++a) t.Map(a, 1);
    // Last column: C lies beyond the right edge.
    t.f.At(5);
    t.reader.LoadNeighbourContext(t.f.ctx, kMb16x8);
    EXPECT_EQ(t.f.ctx->ref_idx_cache[0][8], kRefUnavailable);
    EXPECT_EQ(t.f.ctx->mv_cache[0][8][0], 0);
    EXPECT_NE(t.f.ctx->ref_idx_cache[0][3], kRefUnavailable) << "D is there";
    // Top row: B, C and D outside.
    t.f.At(1);
    t.reader.LoadNeighbourContext(t.f.ctx, kMb16x16);
    for (int e : {4, 8, 2, 3}) EXPECT_EQ(t.f.ctx->ref_idx_cache[0][e], kRefUnavailable) << e;
    EXPECT_NE(t.f.ctx->ref_idx_cache[0][11], kRefUnavailable);
}

TEST(CavlcNeighbours, SkippedMacroblockZeroesItsCounts) {
    NeighbourFixture t(2, 1);
    std::memset(t.f.ctx->nnz_records + 16, 9, 16);
    t.reader.skip_run = 2;
    t.f.At(1);
    t.reader.LoadNeighbourContext(t.f.ctx, kMbSkipDirect);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.f.ctx->nnz_records[16 + i], 0);
}

TEST(CavlcNeighbours, CountsComeFromTheNeighboursRecords) {
    NeighbourFixture t(2, 2);
    for (uint32_t a = 0; a < 3; ++a) t.Map(a, 1);
    uint8_t* left = t.f.ctx->nnz_records + 16 * 2;
    uint8_t* top = t.f.ctx->nnz_records + 16 * 1;
    for (int i = 0; i < 13; ++i) {
        left[i] = uint8_t(i + 1);
        top[i] = uint8_t(20 + i);
    }
    t.f.At(3);
    t.reader.LoadNeighbourContext(t.f.ctx, kMb16x16);
    const uint8_t* n = t.f.ctx->nnz_cache;
    EXPECT_EQ(n[4], 24);   // top's block 10
    EXPECT_EQ(n[7], 23);   // top's block 15
    EXPECT_EQ(n[1], 29);   // top's Cb block 2
    EXPECT_EQ(n[26], 31);  // top's Cr block 3
    EXPECT_EQ(n[11], 1);   // left's block 5
    EXPECT_EQ(n[35], 4);   // left's block 15
    EXPECT_EQ(n[16], 9);   // left's Cb block 3
    EXPECT_EQ(n[40], 12);  // left's Cr block 3
    EXPECT_EQ(t.reader.PredictTotalCoeff(t.f.ctx, 0), (24 + 1 + 1) / 2);
    EXPECT_EQ(t.reader.PredictTotalCoeff(t.f.ctx, 16), (29 + 8 + 1) / 2);
}

struct MaskCase {
    const char* what;
    int32_t top_kind, left_kind, top_left_kind;
    uint32_t constrained;
    uint32_t top_left, top, top_right, left;
    int8_t top_mode, left_mode;  // intra_mode_cache entries 4 and 11
};

TEST(CavlcNeighbours, IntraMasksAndPredictedModesFollowConstrainedIntra) {
    // Macroblock 3 of a 2x2 picture: A is 2, B is 1, D is 0, C lies outside (so the
    // top-right mask always loses block 5, 0x0400).
    const std::vector<MaskCase> cases = {
        {"intra neighbours", kMbIntra16x16, kMbIntra16x16, kMbIntra16x16, 1,
         0xFFFF, 0xFFFF, 0xEAEA, 0xFFFF, 2, 2},
        {"inter neighbours, unconstrained", kMb16x16, kMb16x16, kMb16x16, 0,
         0xFFFF, 0xFFFF, 0xEAEA, 0xFFFF, 2, 2},
        {"inter top, constrained", kMb16x16, kMbIntra16x16, kMbIntra16x16, 1,
         0xB3FF, 0x33FF, 0x22EA, 0xFFFF, -1, 2},
        {"inter top-left, constrained; I_NxN top", kMbIntra4x4, kMbPcm, kMb8x8, 1,
         0x7FFF, 0xFFFF, 0xEAEA, 0xFFFF, 7, 2},
        {"inter left, constrained", kMbIntra4x4, kMb8x8, kMbIntra16x16, 1,
         0xDF5F, 0xFFFF, 0xEAEA, 0x5F5F, 7, -1},
    };
    for (const MaskCase& c : cases) {
        NeighbourFixture t(2, 2);
        t.f.pps.constrained_intra_pred_flag = c.constrained;
        for (uint32_t a = 0; a < 3; ++a) t.Map(a, 1);
        t.f.ctx->mb_records[0].mb_kind = c.top_left_kind;
        t.f.ctx->mb_records[1].mb_kind = c.top_kind;
        t.f.ctx->mb_records[2].mb_kind = c.left_kind;
        std::memset(t.f.ctx->intra_mode_records + 8, 7, 8);
        t.f.At(3);
        t.reader.LoadNeighbourContext(t.f.ctx, kMbIntra4x4);
        const MbCache* m = t.f.ctx->mb_cache[0];
        EXPECT_EQ(m->intra_avail[kAvailTopLeft], c.top_left) << c.what;
        EXPECT_EQ(m->intra_avail[kAvailTop], c.top) << c.what;
        EXPECT_EQ(m->intra_avail[kAvailTopRight], c.top_right) << c.what;
        EXPECT_EQ(m->intra_avail[kAvailLeft], c.left) << c.what;
        EXPECT_EQ(m->intra_mode_cache[4], c.top_mode) << c.what;
        EXPECT_EQ(m->intra_mode_cache[11], c.left_mode) << c.what;
    }
}

TEST(CavlcNeighbours, PartitionedMacroblocksLoadTheWholeBorder) {
    NeighbourFixture t(2, 2);
    for (uint32_t a = 0; a < 3; ++a) t.Map(a, 1);
    TestPicture& p = *t.f.current;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) p.SetMotion(0, x, y, int16_t(x), int16_t(y), int8_t(x / 2 + y / 2), 0);
    t.f.At(3);
    t.reader.LoadNeighbourContext(t.f.ctx, kMb8x8);
    const DecoderThreadContext* c = t.f.ctx;
    // Top row (4x4 row 3, columns 4-7), left column (column 3, rows 4-7), D (3, 3).
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c->mv_cache[0][4 + i][0], 4 + i);
        EXPECT_EQ(c->mv_cache[0][4 + i][1], 3);
    }
    const int left[4] = {11, 19, 27, 35};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(c->mv_cache[0][left[j]][1], 4 + j);
        EXPECT_EQ(c->ref_idx_cache[0][left[j]], 1 + (4 + j) / 2);
    }
    EXPECT_EQ(c->mv_cache[0][10][1], 4) << "column 2 repeats column 3";
    EXPECT_EQ(c->mv_cache[0][26][1], 6);
    EXPECT_EQ(c->mv_cache[0][3][0], 3);
    EXPECT_EQ(c->mv_cache[0][3][1], 3);
    for (int e : {14, 16, 24, 30, 32, 8}) EXPECT_EQ(c->ref_idx_cache[0][e], kRefUnavailable) << e;
}

}  // namespace

namespace {

TEST(CavlcNeighbours, PictureResetForgetsThePreviousPicturesSlices) {
    // Slices may come in any order: the first slice of the next picture, placed lower
    // in the picture, must not take the earlier picture's slice 1 above it as its own.
    NeighbourFixture t(2, 2);
    for (uint32_t a = 0; a < 4; ++a) t.Map(a, 1);
    t.f.ctx->profile_class = 0;
    ResetSliceMbState(t.f.ctx);
    t.f.At(2);
    t.reader.LoadNeighbourContext(t.f.ctx, kMb16x16);
    EXPECT_EQ(t.f.ctx->mb_records[2].top_available, 0);
    EXPECT_EQ(t.f.ctx->ref_idx_cache[0][4], kRefUnavailable);
}

}  // namespace
