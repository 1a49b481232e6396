// The strength step's SSE2 forms (deblock/sse2/strength_sse2.h, strength_motion_sse2.h)
// against their portable twins, bit for bit: strengths of any byte value on any edge,
// vectors whose components sit at the int16 extremes, around the thresholds of both
// limits, or anywhere, and the motion of whole edges with references used in one, both
// or neither list (the vectors of an unused list left as garbage).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "deblock/sse2/strength_motion_sse2.h"
#include "deblock/sse2/strength_sse2.h"
#include "deblock/strength_bits.h"
#include "deblock/strength_motion.h"

namespace {

// A vector component: an extreme, one near a small base (the thresholds lie at 3..4
// and 1..2 apart), or anything.
int16_t Component(std::mt19937& rng) {
    static const int16_t kEdge[] = {-32768, -32767, -32766, -2, -1, 0, 1, 2, 32765, 32766, 32767};
    switch (rng() % 3) {
    case 0:
        return kEdge[rng() % (sizeof kEdge / sizeof kEdge[0])];
    case 1:
        return int16_t(int(rng() % 13) - 6);
    default:
        return int16_t(rng());
    }
}

int32_t Vector(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16); }

int32_t RandomVector(std::mt19937& rng) { return Vector(Component(rng), Component(rng)); }

// q's component near p's: the same, a threshold away, or across the int16 range.
int16_t Near(int16_t p, std::mt19937& rng) {
    static const int kSteps[] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, 32767, -32768};
    return int16_t(p + kSteps[rng() % (sizeof kSteps / sizeof kSteps[0])]);
}

int32_t NearVector(int32_t p, std::mt19937& rng) {
    if (rng() % 4 == 0) return RandomVector(rng);
    return Vector(Near(int16_t(uint32_t(p) & 0xFFFF), rng), Near(int16_t(uint32_t(p) >> 16), rng));
}

TEST(StrengthTwinCheck, EdgesWithStrength) {
    std::mt19937 rng(7);
    uint8_t bS[8][4];
    std::memset(bS, 0, sizeof bS);
    EXPECT_EQ(EdgesWithStrength(bS), 0u);
    EXPECT_EQ(EdgesWithStrength_C(bS), 0u);
    // One non-zero byte anywhere, of any value.
    for (int i = 0; i < 32; ++i)
        for (int v : {1, 2, 4, 128, 255}) {
            std::memset(bS, 0, sizeof bS);
            bS[i / 4][i % 4] = uint8_t(v);
            EXPECT_EQ(EdgesWithStrength(bS), 1u << (i / 4)) << i << " " << v;
            EXPECT_EQ(EdgesWithStrength_C(bS), 1u << (i / 4)) << i << " " << v;
        }
    // Sparse random strengths.
    for (int iter = 0; iter < 20000; ++iter) {
        for (auto& edge : bS)
            for (auto& b : edge) b = rng() % 8 == 0 ? uint8_t(rng()) : 0;
        ASSERT_EQ(EdgesWithStrength(bS), EdgesWithStrength_C(bS)) << iter;
    }
}

TEST(StrengthTwinCheck, VectorsDiffer) {
    std::mt19937 rng(8);
    for (int iter = 0; iter < 200000; ++iter) {
        const int32_t mvlimit = iter % 2 ? 4 : 2;
        int32_t p[4], q[4];
        for (int k = 0; k < 4; ++k) {
            p[k] = RandomVector(rng);
            q[k] = NearVector(p[k], rng);
        }
        ASSERT_EQ(VectorsDifferBits(p, q, mvlimit), VectorsDifferBits_C(p, q, mvlimit)) << iter;
        ASSERT_EQ(PairingsDifferBits(p, q, mvlimit), PairingsDifferBits_C(p, q, mvlimit)) << iter;
    }
}

// Every difference of one component from -6 to 6 at every extreme base: the limits of
// both picture structures, exactly.
TEST(StrengthTwinCheck, VectorsDifferAtTheThresholds) {
    for (int32_t mvlimit : {2, 4})
        for (int base : {-32768, -32765, -3, 0, 3, 32764, 32767})
            for (int d = -6; d <= 6; ++d) {
                const int other = base + d;
                if (other < -32768 || other > 32767) continue;
                const int32_t p[4] = {Vector(int16_t(base), 0), Vector(0, int16_t(base)),
                                      Vector(int16_t(base), int16_t(base)), Vector(5, -5)};
                const int32_t q[4] = {Vector(int16_t(other), 0), Vector(0, int16_t(other)),
                                      Vector(int16_t(base), int16_t(other)), Vector(5, -5)};
                const uint32_t want = (std::abs(d) >= 4 ? 1u : 0u) | (std::abs(d) >= mvlimit ? 6u : 0u);
                EXPECT_EQ(VectorsDifferBits(p, q, mvlimit), want) << base << " " << d;
                EXPECT_EQ(VectorsDifferBits_C(p, q, mvlimit), want) << base << " " << d;
            }
}

// Motion grids of a macroblock and its neighbours, as StrengthMotion points into them.
struct MotionGrid {
    int32_t rows[2][5][8];  // per list: grid row r, grid column c at [r][1 + c]
    StrengthMotion<2> two;
    StrengthMotion<1> one;
};

void FillGrid(MotionGrid* g, std::mt19937& rng, bool b_picture) {
    // Few pictures and many equal vectors, so that every pairing rule is reached.
    static const int64_t kRefs[] = {kNoReference, 100, 101, -1};
    int32_t shared[2];
    for (auto& v : shared) v = RandomVector(rng);
    for (int l = 0; l < 2; ++l) {
        for (auto& row : g->rows[l])
            for (auto& v : row) v = rng() % 3 ? shared[rng() % 2] : NearVector(shared[l], rng);
        for (auto& row : g->two.ref[l])
            for (auto& r : row) r = (l == 1 && !b_picture) ? kNoReference : kRefs[rng() % 4];
        g->two.mv[l] = &g->rows[l][1][2];
        g->two.mv_top[l] = &g->rows[l][0][2];
    }
    g->two.mv_stride = 8;
    std::memcpy(g->one.ref, g->two.ref[0], sizeof g->one.ref);
    g->one.mv[0] = g->two.mv[0];
    g->one.mv_top[0] = g->two.mv_top[0];
    g->one.mv_stride = 8;
}

TEST(StrengthTwinCheck, EdgeMotion) {
    std::mt19937 rng(9);
    for (int iter = 0; iter < 40000; ++iter) {
        const bool b_picture = iter % 2 != 0;
        MotionGrid g;
        FillGrid(&g, rng, b_picture);
        const int32_t mvlimit = iter % 4 < 2 ? 4 : 2;
        for (uint32_t e = 0; e < 4; ++e) {
            if (b_picture) {
                ASSERT_EQ(MotionBits<true>(g.two, e, mvlimit), MotionBits_C<true>(g.two, e, mvlimit)) << iter << " v" << e;
                ASSERT_EQ(MotionBits<false>(g.two, e, mvlimit), MotionBits_C<false>(g.two, e, mvlimit)) << iter << " h" << e;
            } else {
                ASSERT_EQ(MotionBits<true>(g.one, e, mvlimit), MotionBits_C<true>(g.one, e, mvlimit)) << iter << " v" << e;
                ASSERT_EQ(MotionBits<false>(g.one, e, mvlimit), MotionBits_C<false>(g.one, e, mvlimit)) << iter << " h" << e;
            }
        }
    }
}

}  // namespace
