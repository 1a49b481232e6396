// Luma and chroma DC scaling against clauses 8.5.10 and 8.5.11.2.
#include "mb/dc_transforms.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// normAdjust4x4(m, 0, 0) of clause 8.5.9.
constexpr int kNormAdjustDc[6] = {10, 11, 13, 14, 16, 18};

// Uses only qp % 6; the qp / 6 octave is applied by each caller as a shift. Weight 16 at QP 0
// gives 160.
int LevelScaleDc(int weight, int qp) { return weight * kNormAdjustDc[qp % 6]; }
// The two extra bits let one factor serve both kernels: luma then equals (f * s + 128) >> 8 and
// chroma (f * s) >> 7 at every QP.
int ScaleFactor(int weight, int qp) { return LevelScaleDc(weight, qp) << (qp / 6 + 2); }

TEST(DcScaling, LumaDcMatchesClauseForEveryQp) {
    std::mt19937 rng(61);
    for (int qp = 0; qp <= 51; ++qp)
        for (int weight : {16, 1, 255, 37})
            for (int n = 0; n < 400; ++n) {
                const int ls = LevelScaleDc(weight, qp);
                int16_t c[16];
                long want[16];
                for (int i = 0; i < 16; ++i) {
                    const int f = static_cast<int>(rng() % 4001) - 2000;
                    // The clause changes form at QP 36: from there the net shift is to the left
                    // and needs no rounding. At QP 35 it still adds 1 and shifts right by 1.
                    want[i] = qp >= 36 ? (static_cast<long>(f) * ls) << (qp / 6 - 6)
                                       : (static_cast<long>(f) * ls + (1L << (5 - qp / 6))) >> (6 - qp / 6);
                    // Only values a conforming stream can produce: the result fits 16 bits.
                    c[i] = (want[i] < -32768 || want[i] > 32767) ? 0 : static_cast<int16_t>(f);
                    // Matches the coefficient dropped above; an f of 0 already wants 0.
                    if (c[i] == 0) want[i] = 0;
                }
                ScaleCoeffs16(c, ScaleFactor(weight, qp));
                for (int i = 0; i < 16; ++i) ASSERT_EQ(c[i], want[i]) << "qp " << qp << " weight " << weight;
            }
}

TEST(DcScaling, ChromaDcMatchesClauseForEveryQp) {
    std::mt19937 rng(62);
    for (int qp = 0; qp <= 51; ++qp)
        for (int weight : {16, 1, 255})
            for (int n = 0; n < 400; ++n) {
                const int c[4] = {static_cast<int>(rng() % 2001) - 1000, static_cast<int>(rng() % 2001) - 1000,
                                  static_cast<int>(rng() % 2001) - 1000, static_cast<int>(rng() % 2001) - 1000};
                // Clause 8.5.11.1: f = [1 1; 1 -1] c [1 1; 1 -1] with c = [c0 c1; c2 c3].
                const long f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3],
                                   c[0] + c[1] - c[2] - c[3], c[0] - c[1] - c[2] + c[3]};
                long want[4];
                bool fits = true;
                for (int k = 0; k < 4; ++k) {
                    // Chroma has no rounding term, so negative values go down: -1 >> 5 is -1.
                    want[k] = ((f[k] * LevelScaleDc(weight, qp)) << (qp / 6)) >> 5;
                    fits = fits && want[k] >= -32768 && want[k] <= 32767;
                }
                // Each output mixes all four inputs, so one that overflows drops the whole block
                // instead of a single coefficient.
                if (!fits) continue;
                int16_t packed[4], strided[64] = {};
                // The strided form keeps each DC at the head of its block's 16 coefficients.
                for (int k = 0; k < 4; ++k) packed[k] = strided[16 * k] = static_cast<int16_t>(c[k]);
                // A marker beside the first DC, which must survive the strided transform.
                strided[1] = 99;
                InvChromaDC2x2(packed, ScaleFactor(weight, qp));
                InvChromaDC2x2_Strided(strided, ScaleFactor(weight, qp));
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(packed[k], want[k]) << "qp " << qp;
                    ASSERT_EQ(strided[16 * k], want[k]) << "qp " << qp;
                }
                ASSERT_EQ(strided[1], 99);
            }
}

TEST(DcScaling, WorkedCases) {
    // Flat weight 16 at QP 0: s = 160 * 4.
    int16_t c[16] = {1, -1, 3};
    // (640 + 128) >> 8 = 3, (-640 + 128) >> 8 = -2 and (1920 + 128) >> 8 = 8.
    ScaleCoeffs16(c, 640);
    EXPECT_EQ(c[0], 3);
    EXPECT_EQ(c[1], -2);
    EXPECT_EQ(c[2], 8);
    EXPECT_EQ(c[3], 0);
    int16_t d[4] = {1, 0, 0, 0};
    InvChromaDC2x2(d, 640);
    for (int16_t v : d) EXPECT_EQ(v, 5);
    int16_t e[4] = {0, 1, 0, 0};
    // Input c1 changes sign between columns: f = 1, -1, 1, -1, each times 640 >> 7.
    InvChromaDC2x2(e, 640);
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(e[1], -5);
    EXPECT_EQ(e[2], 5);
    EXPECT_EQ(e[3], -5);
}

}  // namespace
