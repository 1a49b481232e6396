// Motion-vector predictors of clause 8.4.1.3 and the P_Skip motion of 8.4.1.1, on
// neighbour caches filled by hand.
#include <gtest/gtest.h>

#include "support/mb_context_fixture.h"
#include "syntax/mb_parse.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

// Both tests describe a macroblock's surroundings as a few list 0 cache entries, which FillCaches
// writes over a cleared cache, and then compare the predicted vector with a worked result. The
// first test calls the median, 16x8 and 8x16 predictors of the CAVLC reader and looks at the
// returned vector. The second runs PredictPSkipMv, which writes its motion into the current
// picture, so the rows, references and macroblock kind are checked there.
struct Neighbour {
    int entry;
    int8_t ref;
    int16_t x, y;
};

// Every entry is first made unavailable with a zero vector, so a neighbour that a case leaves out
// counts as missing and nothing remains from the case before. Only list 0 is touched.
void FillCaches(DecoderThreadContext* ctx, const std::vector<Neighbour>& ns) {
    for (int e = 0; e < kCacheEntries; ++e) {
        ctx->ref_idx_cache[0][e] = kRefUnavailable;
        ctx->mv_cache[0][e][0] = ctx->mv_cache[0][e][1] = 0;
    }
    for (const Neighbour& n : ns) {
        ctx->ref_idx_cache[0][n.entry] = n.ref;
        ctx->mv_cache[0][n.entry][0] = n.x;
        ctx->mv_cache[0][n.entry][1] = n.y;
    }
}

enum Shape { kMedian16x16,
             k16x8,
             k8x16 };

struct PredictorCase {
    const char* what;
    Shape shape;
    // First 4x4 block of the partition in coding order: 8 starts the lower 16x8 half, 4 the right
    // 8x16 half.
    int block;
    int8_t ref;
    std::vector<Neighbour> neighbours;
    int16_t x, y;
};

TEST(MvPrediction, PredictorsFollowClause8413) {
    // Entries: A 11, B 4, C 8, D 3 for the whole macroblock; 16x8 lower partition A 27,
    // B 20; 8x16 right partition A 13, B 6, C 8, D 5.
    // clang-format off
    const std::vector<PredictorCase> cases = {
        {"B and C missing: A whatever its reference", kMedian16x16, 0, 0, {{11, 3, 5, 6}}, 5, 6},
        {"C missing: D takes its place", kMedian16x16, 0, 0,
         {{11, 1, 9, 9}, {4, 1, 8, 8}, {2, 0, 3, 4}, {3, 0, 3, 4}}, 3, 4},
        {"one neighbour with the reference", kMedian16x16, 0, 2,
         {{11, 0, 1, 1}, {4, 2, -7, 3}, {8, 1, 5, 5}}, -7, 3},
        {"median per component", kMedian16x16, 0, 0,
         {{11, 0, 1, 10}, {4, 0, 5, 2}, {8, 0, 3, 7}}, 3, 7},
        {"median when no neighbour matches", kMedian16x16, 0, 4,
         {{11, 0, -4, 0}, {4, 1, 6, 2}, {8, -1, 0, 0}}, 0, 0},
        {"16x8 upper takes B", k16x8, 0, 0, {{11, 0, 1, 1}, {4, 0, 7, 7}, {8, 0, 2, 2}}, 7, 7},
        {"16x8 lower takes A", k16x8, 8, 1,
         {{27, 1, -3, 9}, {20, 1, 4, 4}, {18, 1, 5, 5}}, -3, 9},
        {"16x8 lower, A differs: D stands for C, B alone matches", k16x8, 8, 1,
         {{27, 0, -3, 9}, {20, 1, 4, 4}, {18, 2, 5, 5}}, 4, 4},
        {"8x16 left takes A", k8x16, 0, 0, {{11, 0, 2, -2}, {4, 0, 8, 8}}, 2, -2},
        {"8x16 right: C missing, D with the reference", k8x16, 4, 0,
         {{13, 1, 1, 1}, {6, 1, 2, 2}, {5, 0, -6, 6}}, -6, 6},
        {"8x16 right: C without the reference, median", k8x16, 4, 0,
         {{13, 1, 1, 1}, {6, 2, 9, 2}, {8, 3, 4, 8}}, 4, 2},
    };
    // clang-format on
    MbContextFixture f(2, 2);
    H264SyntaxReader_cavlc reader(nullptr);
    // A single neighbour with the wanted reference gives its vector; otherwise each component
    // takes its own median. In the last case no reference is 0, so x is the median of 1, 9, 4,
    // which is 4, and y that of 1, 2, 8, which is 2.
    for (const PredictorCase& c : cases) {
        FillCaches(f.ctx, c.neighbours);
        // No case expects 99, so a predictor that leaves a component unwritten is noticed.
        int16_t mv[2] = {99, 99};
        switch (c.shape) {
        // The 4 is the partition width in 4x4 blocks, which places C. The split shapes below need
        // no width argument.
        case kMedian16x16: reader.PredictMvMedian(f.ctx, mv, c.ref, c.block, 4, 0); break;
        case k16x8: reader.PredictMv16x8(f.ctx, mv, c.ref, c.block, 0); break;
        case k8x16: reader.PredictMv8x16(f.ctx, mv, c.ref, c.block, 0); break;
        }
        EXPECT_EQ(mv[0], c.x) << c.what;
        EXPECT_EQ(mv[1], c.y) << c.what;
    }
}

struct SkipCase {
    const char* what;
    std::vector<Neighbour> neighbours;
    int16_t x, y;
};

// The vector is zero when A or B is missing, or when either is still with reference 0. Otherwise
// it is the median prediction for reference 0: in the last case, 3, 5, 4 give 4 and 1, 9, -2 give
// 1.
TEST(MvPrediction, PSkipMotionGoesToTheRows) {
    const std::vector<SkipCase> cases = {
        {"A outside the slice", {{4, 0, 5, 5}, {8, 0, 5, 5}}, 0, 0},
        {"A still with reference 0", {{11, 0, 0, 0}, {4, 0, 6, 6}, {8, 0, 6, 6}}, 0, 0},
        {"B still with reference 0", {{11, 0, 3, 3}, {4, 0, 0, 0}, {8, 0, 6, 6}}, 0, 0},
        {"only C with reference 0", {{11, 1, 3, 3}, {4, 1, 5, 5}, {8, 0, -2, 7}}, -2, 7},
        {"C missing, D with reference 0 alone", {{11, 1, 3, 3}, {4, 2, 5, 5}, {3, 0, 1, -1}}, 1, -1},
        {"median", {{11, 0, 3, 1}, {4, 0, 5, 9}, {8, 0, 4, -2}}, 4, 1},
    };
    for (const SkipCase& c : cases) {
        MbContextFixture f(2, 2);
        TestPicture* ref = f.AddRef(0, 8);
        MbRecord* mb = f.At(3);
        FillCaches(f.ctx, c.neighbours);
        EXPECT_EQ(PredictPSkipMv(f.ctx, mb, 0), 1);
        const int32_t want = int32_t(uint32_t(uint16_t(c.x)) | (uint32_t(uint16_t(c.y)) << 16));
        // Macroblock 3 of the 2x2 picture covers 4x4 rows and columns 4 to 7, and 8x8 rows and
        // columns 2 and 3.
        for (int y = 4; y < 8; ++y)
            for (int x = 4; x < 8; ++x) EXPECT_EQ(f.current->Mv(0, x, y), want) << c.what;
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x) {
                EXPECT_EQ(f.current->Ref(0, x, y), 0) << c.what;
                EXPECT_EQ(f.current->rec.ref_pic_id_rows[0][y][x], ref->rec.id_key) << c.what;
            }
        EXPECT_EQ(f.current->Mv(0, 0, 0), 0) << "other macroblocks untouched: " << c.what;
        // One motion: a later picture's direct prediction reads it as a 16x16 macroblock.
        EXPECT_EQ(f.current->rec.mb_kind_map[3], kMb16x16) << c.what;
    }
}

}  // namespace
