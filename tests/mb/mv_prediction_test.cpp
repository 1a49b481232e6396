// The motion-vector predictors of the macroblock layer over one list's caches, against
// a plain model of the standard's rule, and the cases that catch the usual slips.
#include "mb/mv_prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

struct Caches {
    int8_t refs[kCacheEntries];
    int16_t mvs[kCacheEntries][2];
    Caches() {
        std::memset(refs, kRefUnavailable, sizeof refs);
        // Stale vectors everywhere: no predictor may use a vector whose reference is
        // negative.
        for (int e = 0; e < kCacheEntries; ++e) mvs[e][0] = int16_t(100 + e), mvs[e][1] = int16_t(-50 - e);
    }
    void Set(int e, int8_t ref, int16_t x, int16_t y) {
        refs[e] = ref;
        mvs[e][0] = x;
        mvs[e][1] = y;
    }
};

int16_t Med(int a, int b, int c) { return int16_t(std::max(std::min(a, b), std::min(std::max(a, b), c))); }

// The median rule as the standard words it: neighbours without a reference count as
// (0, 0); without B and C, A is taken; one neighbour alone with the reference is taken;
// otherwise the median of the three.
void Model(const Caches& k, int ref, int a, int b, int c, int16_t* mv) {
    auto vx = [&](int e) { return k.refs[e] >= 0 ? k.mvs[e][0] : 0; };
    auto vy = [&](int e) { return k.refs[e] >= 0 ? k.mvs[e][1] : 0; };
    if (k.refs[b] == kRefUnavailable && k.refs[c] == kRefUnavailable) {
        mv[0] = int16_t(vx(a)), mv[1] = int16_t(vy(a));
        return;
    }
    const int m = (k.refs[a] == ref) + (k.refs[b] == ref) + (k.refs[c] == ref);
    if (m == 1) {
        const int e = k.refs[a] == ref ? a : (k.refs[b] == ref ? b : c);
        mv[0] = int16_t(vx(e)), mv[1] = int16_t(vy(e));
        return;
    }
    mv[0] = Med(vx(a), vx(b), vx(c));
    mv[1] = Med(vy(a), vy(b), vy(c));
}

TEST(MvPrediction, MedianFollowsTheRuleForEveryNeighbourState) {
    // Block 0, width 4 (a 16x16 partition): A 11, B 4, C 8, D in column 2 (entry 2); and
    // block 6, width 1: A 21, B 14, C 15, D 13.
    const int8_t states[] = {kRefUnavailable, kRefUnused, 0, 1};
    int checked = 0;
    for (int shape = 0; shape < 2; ++shape) {
        const int block = shape == 0 ? 0 : 6, width = shape == 0 ? 4 : 1;
        const int p = BlockCachePos[block];
        for (int ref = 0; ref < 2; ++ref)
            for (int8_t ra : states)
                for (int8_t rb : states)
                    for (int8_t rc : states)
                        for (int8_t rd : states) {
                            Caches k;
                            k.Set(p - 1, ra, 7, -9);
                            k.Set(p - 8, rb, -4, 12);
                            k.Set(p - 8 + width, rc, 30, 2);
                            const int d = (block & 5) == 0 ? p - 10 : p - 9;
                            k.Set(d, rd, -20, -3);
                            const int c = rc == kRefUnavailable ? d : p - 8 + width;
                            int16_t want[2], got[2];
                            Model(k, ref, p - 1, p - 8, c, want);
                            PredictMvMedian<true>(k.refs, k.mvs, ref, block, width, got);
                            ASSERT_EQ(got[0], want[0]) << shape << " " << ref << " " << int(ra) << int(rb)
                                                       << int(rc) << int(rd);
                            ASSERT_EQ(got[1], want[1]);
                            // The software decoder's loaders store (0, 0) for neighbours
                            // without a reference and call the predictor with kStale false.
                            for (int e = 0; e < kCacheEntries; ++e)
                                if (k.refs[e] < 0) k.mvs[e][0] = k.mvs[e][1] = 0;
                            PredictMvMedian<false>(k.refs, k.mvs, ref, block, width, got);
                            ASSERT_EQ(got[0], want[0]) << "zeroed " << shape << " " << ref << " " << int(ra)
                                                       << int(rb) << int(rc) << int(rd);
                            ASSERT_EQ(got[1], want[1]);
                            ++checked;
                        }
    }
    EXPECT_GT(checked, 0);
}

// The median of (x, y) words, each half a signed 16-bit value, in both kernels.
TEST(MvPrediction, MedianWordsTwinsAgree) {
    const int16_t values[] = {-32768, -32767, -300, -1, 0, 1, 2, 300, 32766, 32767};
    auto word = [](int16_t x, int16_t y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; };
    for (int16_t a : values)
        for (int16_t b : values)
            for (int16_t c : values) {
                // The y halves in another order, so that the halves' medians differ.
                const uint32_t wa = word(a, c), wb = word(b, a), wc = word(c, b);
                const uint32_t want = word(Med(a, b, c), Med(c, a, b));
                ASSERT_EQ(Median3WordsC(wa, wb, wc), want) << a << " " << b << " " << c;
#if defined(__SSE2__)
                ASSERT_EQ(Median3WordsSse2(wa, wb, wc), want) << a << " " << b << " " << c;
#endif
            }
}

struct PredictorCase {
    const char* what;
    int8_t ra, rb, rc;
    int ref;
    int16_t want_x, want_y;
};

TEST(MvPrediction, MedianCases) {
    // A (11) = (8, 1), B (4) = (-2, 6), C (8) = (5, -7).
    // clang-format off
    const PredictorCase cases[] = {
        {"B, C missing, A unused: zero",                 kRefUnused, kRefUnavailable, kRefUnavailable, 0, 0, 0},
        {"B, C missing, A other reference: A",           1, kRefUnavailable, kRefUnavailable, 0, 8, 1},
        {"two neighbours share the reference: median",   0, 0, 1, 0, 5, 1},
        {"only B shares it",                             1, 0, 2, 0, -2, 6},
        // median((0, 0), (-2, 6), (5, -7)), not A's stale (8, 1)
        {"A uses the other list: counts as zero",        kRefUnused, 1, 1, 0, 0, 0},
    };
    // clang-format on
    for (const PredictorCase& t : cases) {
        Caches k;
        k.Set(kCacheA, t.ra, 8, 1);
        k.Set(kCacheB, t.rb, -2, 6);
        k.Set(kCacheC, t.rc, 5, -7);
        int16_t mv[2];
        PredictMvMedian<true>(k.refs, k.mvs, t.ref, 0, 4, mv);
        EXPECT_EQ(mv[0], t.want_x) << t.what;
        EXPECT_EQ(mv[1], t.want_y) << t.what;
    }
}

TEST(MvPrediction, DirectionalPartitions) {
    Caches k;
    // Upper partition of 16x8: B (4); lower (block 8, entry 28): A (27).
    k.Set(kCacheA, 0, 1, 1);
    k.Set(kCacheB, 2, 40, 41);
    k.Set(27, 2, -40, -41);
    k.Set(19, 0, 9, 9);
    int16_t mv[2];
    PredictMv16x8<true>(k.refs, k.mvs, 2, 0, mv);
    EXPECT_EQ(mv[0], 40);
    PredictMv16x8<true>(k.refs, k.mvs, 2, 8, mv);
    EXPECT_EQ(mv[0], -40);
    // Left partition of 8x16: A; right (block 4, entry 14): C (entry 8), or D (entry 5)
    // when C is missing.
    k.Set(kCacheA, 3, 70, 71);
    PredictMv8x16<true>(k.refs, k.mvs, 3, 0, mv);
    EXPECT_EQ(mv[0], 70);
    k.Set(kCacheC, 5, 60, 61);
    k.Set(5, 4, 50, 51);
    PredictMv8x16<true>(k.refs, k.mvs, 5, 4, mv);
    EXPECT_EQ(mv[0], 60);
    k.Set(kCacheC, kRefUnavailable, 60, 61);
    PredictMv8x16<true>(k.refs, k.mvs, 4, 4, mv);
    EXPECT_EQ(mv[0], 50) << "D stands in for a missing C";
}

TEST(MvPrediction, PSkip) {
    struct Case {
        const char* what;
        int8_t ra, rb, rc;
        int16_t ax, ay;
        int16_t want_x, want_y;
    };
    // B = (4, -4), C = (-6, 10), D (3) = (2, 2) with reference 0.
    // clang-format off
    const Case cases[] = {
        {"top-left of a slice: A and B missing", kRefUnavailable, kRefUnavailable, kRefUnavailable, 0, 0, 0, 0},
        {"A missing",                            kRefUnavailable, 0, 0, 0, 0, 0, 0},
        {"A still with reference 0",             0, 1, 0, 0, 0, 0, 0},
        {"A alone with reference 0",             0, 1, 1, 7, 3, 7, 3},
        {"median of A, B, C",                    0, 0, 0, 7, 3, 4, 3},
        {"C missing: D",                         0, 0, kRefUnavailable, 7, 3, 4, 2},
        {"A intra, B and C reference 0",         kRefUnused, 0, 0, 7, 3, 0, 0},
    };
    // clang-format on
    for (const Case& t : cases) {
        Caches k;
        k.Set(kCacheA, t.ra, t.ax, t.ay);
        k.Set(kCacheB, t.rb, 4, -4);
        k.Set(kCacheC, t.rc, -6, 10);
        k.Set(kCacheD, 0, 2, 2);
        int16_t mv[2];
        PredictPSkipMv<true>(k.refs, k.mvs, mv);
        EXPECT_EQ(mv[0], t.want_x) << t.what;
        EXPECT_EQ(mv[1], t.want_y) << t.what;
    }
}

}  // namespace
