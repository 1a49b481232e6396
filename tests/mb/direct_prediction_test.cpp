// The arithmetic of direct prediction: the temporal vectors with their long-term rule,
// colZeroFlag with its long-term rule, the frame/field scaling of co-located vectors,
// the nearer field, and the spatial reference indices.
#include "mb/direct_prediction.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Worked through for the first case: (128 * -3 + 128) >> 8 = -1 and (128 * 5 + 128) >> 8 = 3 give
// list 0, and subtracting the co-located vector gives (2, -2) for list 1. The last case scales
// 32767 to 130940, which wraps to -132; its list-1 half is formed before the wrap, 98173, and
// wraps to 32637.
TEST(DirectPrediction, TemporalVectors) {
    struct Case {
        const char* what;
        int32_t dsf;
        bool long_term;
        int16_t col_x, col_y;
        int16_t l0_x, l0_y, l1_x, l1_y;
    };
    // clang-format off
    const Case cases[] = {
        {"half way",                 128, false, -3, 5,     -1, 3,    2, -2},
        {"zero distance",            kNoDistScale, false, -3, 5,  -3, 5,  0, 0},
        {"long-term list-0 picture", 128, true, -3, 5,      -3, 5,    0, 0},
        {"scaled beyond 16 bits",    1023, false, 32767, 0, int16_t((1023 * 32767 + 128) >> 8), 0,
                                     int16_t(((1023 * 32767 + 128) >> 8) - 32767), 0},
    };
    // clang-format on
    for (const Case& t : cases) {
        // Non-zero start values make the cases that expect (0, 0) in list 1 fail if the call
        // leaves its output unwritten.
        int32_t l0 = -7, l1 = -7;
        TemporalDirectMv(t.dsf, t.long_term, t.col_x, t.col_y, &l0, &l1);
        EXPECT_EQ(MvX(l0), t.l0_x) << t.what;
        EXPECT_EQ(MvY(l0), t.l0_y) << t.what;
        EXPECT_EQ(MvX(l1), t.l1_x) << t.what;
        EXPECT_EQ(MvY(l1), t.l1_y) << t.what;
    }
}

// The flag needs reference 0 and both components within -1 to 1, so (1, -1) still counts as still.
// Each later case breaks a single condition.
TEST(DirectPrediction, ColZero) {
    struct Case {
        const char* what;
        bool list1_long_term;
        int32_t ref;
        int16_t x, y;
        bool want;
    };
    // clang-format off
    const Case cases[] = {
        {"still",                          false, 0, 1, -1, true},
        {"reference 1",                    false, 1, 0, 0, false},
        {"moves by two",                   false, 0, 2, 0, false},
        {"moves by minus two vertically",  false, 0, 0, -2, false},
        {"intra co-located (-1)",          false, -1, 0, 0, false},
        {"first list-1 picture long-term", true, 0, 0, 0, false},
    };
    // clang-format on
    for (const Case& t : cases) EXPECT_EQ(ColZeroFlag(t.list1_long_term, t.ref, PackMv(t.x, t.y)), t.want) << t.what;
}

TEST(DirectPrediction, FrameFieldMixing) {
    // Halving by an arithmetic shift would give -2 here.
    EXPECT_EQ(ScaleColocatedY(-3, kColocatedFrameToField), -1) << "halved toward zero";
    EXPECT_EQ(ScaleColocatedY(3, kColocatedFrameToField), 1);
    EXPECT_EQ(ScaleColocatedY(-3, kColocatedFieldToFrame), -6);
    // Doubling gives 40000, which wraps to -25536.
    EXPECT_EQ(ScaleColocatedY(20000, kColocatedFieldToFrame), int16_t(40000)) << "kept to 16 bits";
    EXPECT_EQ(ScaleColocatedY(-3, kColocatedSame), -3);
    // The distances to 10 are compared: 1 against 2 picks the top field, 2 against 2 and 6 against
    // 2 do not.
    EXPECT_TRUE(ColocatedTopFieldNearer(10, 9, 12));
    EXPECT_FALSE(ColocatedTopFieldNearer(10, 8, 12)) << "a tie takes the bottom field";
    EXPECT_FALSE(ColocatedTopFieldNearer(10, 4, 12));
}

// The smallest non-negative index among A, B and C (D if C is unavailable) becomes the reference,
// and the vector is then predicted for it. With A and B at 0 and C at 1, two match, so the median
// runs over all three: x of 8, -2, 5 is 5 and y of 1, 6, -7 is 1.
TEST(DirectPrediction, SpatialReferencesAndPredictors) {
    struct Case {
        const char* what;
        int8_t ra, rb, rc, rd;
        int32_t want_ref;  // sign only when negative
        int16_t want_x, want_y;
    };
    // A (11) = (8, 1), B (4) = (-2, 6), C (8) = (5, -7), D (3) = (1, 1).
    // clang-format off
    const Case cases[] = {
        {"no neighbour",                    kRefUnavailable, kRefUnavailable, kRefUnavailable, kRefUnavailable, -1, 0, 0},
        {"no neighbour uses the list",      kRefUnused, kRefUnused, kRefUnused, kRefUnused, -1, 0, 0},
        {"the smallest index: B",           2, 1, 3, 0, 1, -2, 6},
        {"C missing: D decides",            2, 1, kRefUnavailable, 0, 0, 1, 1},
        {"two share the smallest: median",  0, 0, 1, 0, 0, 5, 1},
        {"A alone: others unused",          1, kRefUnused, kRefUnused, 0, 1, 8, 1},
    };
    // clang-format on
    for (const Case& t : cases) {
        int8_t refs[kCacheEntries];
        int16_t mvs[kCacheEntries][2] = {};
        std::memset(refs, kRefUnavailable, sizeof refs);
        // The vectors are stored even when the reference is negative, so a predictor that reads
        // one without checking its reference gives a wrong result.
        refs[kCacheA] = t.ra, mvs[kCacheA][0] = 8, mvs[kCacheA][1] = 1;
        refs[kCacheB] = t.rb, mvs[kCacheB][0] = -2, mvs[kCacheB][1] = 6;
        refs[kCacheC] = t.rc, mvs[kCacheC][0] = 5, mvs[kCacheC][1] = -7;
        refs[kCacheD] = t.rd, mvs[kCacheD][0] = 1, mvs[kCacheD][1] = 1;
        const SpatialDirectList got = PredictSpatialDirectList<true>(refs, mvs);
        if (t.want_ref < 0) {
            EXPECT_LT(got.ref, 0) << t.what;
            EXPECT_EQ(got.mv, 0) << t.what;
            continue;
        }
        EXPECT_EQ(got.ref, t.want_ref) << t.what;
        EXPECT_EQ(MvX(got.mv), t.want_x) << t.what;
        EXPECT_EQ(MvY(got.mv), t.want_y) << t.what;
    }
    // A negative index means no reference and must lose to a valid one, which a plain signed
    // minimum would get wrong for (-1, 2).
    EXPECT_EQ(MinPositive(-1, 2), 2);
    EXPECT_EQ(MinPositive(1, 0), 0);
    EXPECT_LT(MinPositive(-1, -2), 0);
}

}  // namespace
