// Inverse transforms of the kernel table (slots 0 to 3) against clause 8.5.
#include <algorithm>
#include <array>
#include <cstring>

#include "kernel_check.h"
#include "kernel_models.h"

namespace {

// Checks the inverse transforms that add a residual to the picture, and the separate transform of
// DC values. Random sweeps draw coefficients, halve them until the model accepts them, and compare
// the clipped sum of prediction and residual, the surroundings of the block and the cleared
// coefficients. Fixed cases cover the ends of the 16-bit range, where the rounding term could
// overflow, and single basis functions, which show a transposed coefficient order that symmetric
// input would hide. The kernels work in place, so expected values and copies of the input are
// always taken before the call.
QB_KERNEL_SUITE(TransformCheck);

// A coefficient block that a conforming stream can carry: random values of a random
// magnitude, halved until every intermediate value fits 16 bits.
template <int N>
std::array<int16_t, N * N> ConformingBlock(std::mt19937& rng) {
    static const int kMagnitudes[] = {1, 8, 64, 512, 4096, 32767};
    const int mag = kMagnitudes[rng() % 6];
    // Positions are drawn with replacement, so density is an upper limit on the nonzero
    // coefficients. Low values give nearly empty blocks, high ones well-filled blocks.
    const int density = 1 + static_cast<int>(rng() % (N * N));
    std::array<int16_t, N * N> c{};
    for (int k = 0; k < density; ++k)
        c[rng() % (N * N)] = static_cast<int16_t>(static_cast<int>(rng() % (2 * mag + 1)) - mag);
    int r[N * N];
    // The model returns false while the block does not conform. Each pass halves towards zero, so
    // the loop must end, at the latest with all coefficients 0.
    while (!(N == 4 ? model::Residual4x4(c.data(), r) : model::Residual8x8(c.data(), r)))
        for (auto& v : c) v = static_cast<int16_t>(v / 2);
    return c;
}

// Runs an add transform on a guarded picture area and checks samples, guard and the
// cleared coefficients against the model.
template <int N>
void CheckAdd(TransformAddFn* fn, const std::array<int16_t, N * N>& coef, int stride,
              std::mt19937& rng, Pattern pred_pattern) {
    GuardedBlock pic(N, N, stride, rng);
    uint8_t pred[N * N];
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // Kept apart from the picture because the kernel overwrites its prediction with the
            // result.
            pred[N * y + x] = PatternSample(pred_pattern, x, y, rng);
            pic.block()[y * stride + x] = pred[N * y + x];
        }
    alignas(16) int16_t c[N * N];
    std::copy(coef.begin(), coef.end(), c);
    int r[N * N];
    // Taken before the call below, which leaves c zeroed.
    if (N == 4) model::Residual4x4(c, r);
    else model::Residual8x8(c, r);
    fn(pic.block(), stride, c);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            ASSERT_EQ(pic.at(x, y), model::Clip1(pred[N * y + x] + r[N * y + x]))
                << "x " << x << " y " << y << " stride " << stride;
    EXPECT_TRUE(pic.GuardUnchanged());
    for (int i = 0; i < N * N; ++i) ASSERT_EQ(c[i], 0) << "coefficient " << i << " not cleared";
}

TEST_P(TransformCheck, Add4x4MatchesClauseOnConformingBlocks) {
    std::mt19937 rng(11);
    for (int iter = 0; iter < 3000; ++iter)
        for (int stride : {32, 64, 128})
            CheckAdd<4>(T().InvTransform4x4Add, ConformingBlock<4>(rng), stride, rng,
                        kAllPatterns[iter % 6]);
}

TEST_P(TransformCheck, Add8x8MatchesClauseOnConformingBlocks) {
    std::mt19937 rng(12);
    for (int iter = 0; iter < 2000; ++iter)
        for (int stride : {32, 64, 128})
            CheckAdd<8>(T().InvTransform8x8Add, ConformingBlock<8>(rng), stride, rng,
                        kAllPatterns[iter % 6]);
}

// Single coefficients at the extremes of the 16-bit range, at every position.
TEST_P(TransformCheck, SingleExtremeCoefficients) {
    std::mt19937 rng(13);
    // 32735 and 32736 lie on either side of a rounding step: with 32 added and shifted by 6 they
    // give 511 and 512 as DC values. The sum for 32736 is 32768, the first that no longer fits a
    // signed 16-bit word.
    for (int value : {-32768, -32767, -4096, -1, 1, 32735, 32736, 32767}) {
        for (int pos = 0; pos < 16; ++pos) {
            std::array<int16_t, 16> c{};
            c[pos] = static_cast<int16_t>(value);
            int r[16];
            // An extreme value can be valid at one position and overflow at another, so each
            // position is tested by itself and skipped when the model rejects it.
            if (!model::Residual4x4(c.data(), r)) continue;
            for (Pattern p : {Pattern::kZero, Pattern::kMax, Pattern::kRandom})
                CheckAdd<4>(T().InvTransform4x4Add, c, 32, rng, p);
        }
        for (int pos = 0; pos < 64; ++pos) {
            std::array<int16_t, 64> c{};
            c[pos] = static_cast<int16_t>(value);
            int r[64];
            if (!model::Residual8x8(c.data(), r)) continue;
            for (Pattern p : {Pattern::kZero, Pattern::kMax, Pattern::kRandom})
                CheckAdd<8>(T().InvTransform8x8Add, c, 64, rng, p);
        }
    }
}

// A DC value and the residual (dc + 32) >> 6 it gives at every sample. The shift rounds down: -33
// gives -1 >> 6 = -1, and -32704 gives -32672 >> 6 = -511.
struct DcCase {
    int dc;
    int residual;  // H.264's residual of a block with only this DC value
};

// DC values near the 16-bit limits: all three routines give the standard's residual
// (the rounding of 32736..32767 reaches 512, and -32768 gives -512).
TEST_P(TransformCheck, DcOnlyBlocksAtTheLimits) {
    // clang-format off
  const DcCase cases[] = {{32767, 512}, {32736, 512}, {32735, 511}, {-32768, -512},
                          {-32704, -511}, {31, 0}, {32, 1}, {-33, -1}};
    // clang-format on
    for (const DcCase& k : cases) {
        // 0 is the full 4x4 transform, 1 the 8x8 and 2 the DC-only 4x4 routine; all three must
        // agree on a block that holds only a DC value.
        for (int kernel = 0; kernel < 3; ++kernel) {
            const int n = kernel == 1 ? 8 : 4;
            alignas(16) int16_t c[64] = {};
            c[0] = static_cast<int16_t>(k.dc);
            uint8_t pic[16 * 8];
            // Bases 0 and 255 make the sum clip at either end, while 128 lets small residuals of
            // both signs through: DC 32 gives 129 and -33 gives 127.
            for (int base : {0, 255, 128}) {
                std::memset(pic, base, sizeof(pic));
                // Set again for each base, because the previous call cleared it.
                c[0] = static_cast<int16_t>(k.dc);
                TransformAddFn* fn = kernel == 0   ? T().InvTransform4x4Add
                                     : kernel == 1 ? T().InvTransform8x8Add
                                                   : T().InvTransformDc4x4Add;
                fn(pic, 16, c);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        ASSERT_EQ(pic[16 * y + x], model::Clip1(base + k.residual))
                            << "kernel " << kernel << " dc " << k.dc << " base " << base;
                EXPECT_EQ(c[0], 0);
            }
        }
    }
}

TEST_P(TransformCheck, DcAddTouchesOnlyTheDcCoefficient) {
    std::mt19937 rng(14);
    for (int iter = 0; iter < 500; ++iter) {
        GuardedBlock pic(4, 4, 24, rng);
        uint8_t pred[16];
        // The initial contents of the guarded block serve as the prediction.
        for (int i = 0; i < 16; ++i) pred[i] = pic.at(i & 3, i >> 2);
        int16_t c[16];
        // Any 16-bit values will do here, conforming or not, since only c[0] takes part in the
        // result.
        for (auto& v : c) v = static_cast<int16_t>(rng());
        int16_t before[16];
        std::memcpy(before, c, sizeof(c));
        T().InvTransformDc4x4Add(pic.block(), 24, c);
        const int dc = (before[0] + 32) >> 6;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(pic.at(i & 3, i >> 2), model::Clip1(pred[i] + dc));
        EXPECT_EQ(c[0], 0);
        // Unlike the full transforms, this routine clears c[0] alone and must leave the other
        // fifteen coefficients as they were.
        for (int i = 1; i < 16; ++i) EXPECT_EQ(c[i], before[i]);
        EXPECT_TRUE(pic.GuardUnchanged());
    }
}

struct ShapeCase {
    int n;
    int index;        // the coefficient set to 64
    int residual[8];  // residual along the varying direction
    bool along_rows;  // true: each row constant, values per row
};

// Single basis functions: rows for a vertical frequency, columns for a horizontal one.
TEST_P(TransformCheck, BasisFunctionShapes) {
    // For n = 4 only the first four residuals are read. In the 8x8 case the first basis function
    // gives 96, 80, 48, 24 and their negatives in reverse order; (v + 32) >> 6 turns these into 2,
    // 1, 1, 0, 0, -1, -1, -1. The asymmetry comes from rounding down.
    const ShapeCase cases[] = {
        {4, 1, {1, 1, 0, -1}, true},
        {4, 4, {1, 1, 0, -1}, false},
        {8, 1, {2, 1, 1, 0, 0, -1, -1, -1}, true},
        {8, 8, {2, 1, 1, 0, 0, -1, -1, -1}, false},
    };
    for (const ShapeCase& k : cases) {
        alignas(16) int16_t c[64] = {};
        c[k.index] = 64;
        uint8_t pic[16 * 8];
        // A base of 100 keeps every sum away from clipping, so the residual can be read off
        // directly.
        std::memset(pic, 100, sizeof(pic));
        (k.n == 4 ? T().InvTransform4x4Add : T().InvTransform8x8Add)(pic, 16, c);
        for (int y = 0; y < k.n; ++y)
            for (int x = 0; x < k.n; ++x)
                EXPECT_EQ(pic[16 * y + x], 100 + k.residual[k.along_rows ? y : x])
                    << "n " << k.n << " index " << k.index << " x " << x << " y " << y;
    }
}

TEST_P(TransformCheck, ZeroBlockLeavesPredictionUnchanged) {
    std::mt19937 rng(15);
    GuardedBlock pic(8, 8, 32, rng);
    uint8_t before[64];
    for (int i = 0; i < 64; ++i) before[i] = pic.at(i & 7, i >> 3);
    alignas(16) int16_t c[64] = {};
    // Both transforms run on the same picture, the second covering the area of the first. A zero
    // block yields 32 >> 6 = 0, so neither may change a sample.
    T().InvTransform4x4Add(pic.block(), 32, c);
    T().InvTransform8x8Add(pic.block(), 32, c);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(pic.at(i & 7, i >> 3), before[i]);
    for (int16_t v : c) EXPECT_EQ(v, 0);
}

// Clause 8.5.10's transform, reduced to 16 bits, on any input.
TEST_P(TransformCheck, HadamardMatchesMatrixProduct) {
    std::mt19937 rng(16);
    // The kernel from the table under test and the plain one are held to the same model.
    for (InvHadamardFn* fn : {T().InvHadamard4x4, K().hadamard_c}) {
        for (int iter = 0; iter < 5000; ++iter) {
            int16_t c[16];
            const int mode = iter % 4;
            for (int i = 0; i < 16; ++i) {
                const int r = static_cast<int>(rng());
                // The four kinds of input are small values whose sums fit 16 bits, medium ones
                // that can exceed them, only the two extremes, and arbitrary 16-bit values.
                c[i] = static_cast<int16_t>(mode == 0 ? r % 64 - 32 : mode == 1 ? r % 4096 - 2048
                                                                  : mode == 2   ? ((r & 1) ? 32767 : -32768)
                                                                                : r);
            }
            int f[16];
            model::Hadamard4x4(c, f);
            fn(c);
            // The model computes in int and the kernel keeps the low 16 bits. With all sixteen
            // inputs at 32767 the first value is 524272, whose low half reads as -16, so a
            // saturating kernel would fail.
            for (int i = 0; i < 16; ++i) ASSERT_EQ(c[i], static_cast<int16_t>(f[i])) << "value " << i;
        }
    }
}

TEST_P(TransformCheck, HadamardLayout) {
    // Grid row 1, column 0 (value 1): output rows 0 and 1 are 1, rows 2 and 3 are -1.
    int16_t c[16] = {};
    // Input is numbered down the columns but output along the rows. Output left in input order
    // would read 1, 1, -1, -1 in every group of four and fail.
    c[1] = 1;
    T().InvHadamard4x4(c);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], i < 8 ? 1 : -1) << i;
    // Grid row 0, column 1 (value 4): every output row reads 1, 1, -1, -1.
    int16_t d[16] = {};
    d[4] = 1;
    T().InvHadamard4x4(d);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], (i & 3) < 2 ? 1 : -1) << i;
}

}  // namespace
