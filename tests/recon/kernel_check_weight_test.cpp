// Averaging and weighting kernels (slots 10 to 18) against clause 8.4.2.3.
#include <cstring>
#include <vector>

#include "kernel_check.h"
#include "kernel_models.h"

namespace {

// Checks the kernels that weight one prediction, blend two, or average two with rounding. The
// sweeps run widths 16, 8 and 4 at several block heights, fill a guarded block with ramps or
// random samples, and compare the result with the model. The single-list kernel gets its rounding
// term from the caller, whereas the two-list kernel receives only the denominator. Arguments
// outside the normal ranges are checked by running the same kernel on their reduced form, without
// the model. Tables of worked cases pin clipping and rounding for each width.
QB_KERNEL_SUITE(WeightCheck);

// Pairs the single-list and two-list kernels of one width with the block heights they are tested
// at. Both work in place on their first argument.
struct WeightKernel {
    int width;
    std::vector<int> rows;
    WeightPredFn* one;
    BiWeightPredFn* two;
};

std::vector<WeightKernel> WeightKernels(const KernelTable& t) {
    return {{16, {16, 8}, t.WeightPred16, t.BiWeightPred16},
            {8, {16, 8, 4, 2}, t.WeightPred8, t.BiWeightPred8},
            {4, {8, 4, 2}, t.WeightPred4, t.BiWeightPred4}};
}

// Half of the divisor 2^logWD: 64 for logWD = 7. With logWD = 0 nothing is shifted out, so the
// term is 0 and a shift by -1 is avoided.
int RoundingWord(int logWD) { return logWD >= 1 ? 1 << (logWD - 1) : 0; }

// Samples of a block: every value 0..255 across the 16x16 block, random otherwise.
uint8_t SampleFor(int i, int variant, std::mt19937& rng) {
    // Variant 0 counts upwards; variant 1 falls in steps of 7 modulo 256, which still visits each
    // value once in 256 samples because 7 is odd. Smaller blocks see only the first values of
    // either ramp.
    return static_cast<uint8_t>(variant == 0 ? i : variant == 1 ? 255 - (i * 7) % 256
                                                                : rng());
}

TEST_P(WeightCheck, OneListEveryWeightDenominatorAndOffset) {
    std::mt19937 rng(41);
    for (const WeightKernel& k : WeightKernels(T()))
        for (int rows : k.rows)
            for (int logWD = 0; logWD <= 7; ++logWD)
                for (int w = -128; w <= 128; ++w)
                    for (int o : {-128, -77, -1, 0, 1, 64, 127}) {
                        const int stride = 32;
                        GuardedBlock pix(k.width, rows, stride, rng);
                        std::vector<uint8_t> x(static_cast<size_t>(k.width) * rows);
                        for (int i = 0; i < k.width * rows; ++i) {
                            // Even sums of weight and offset use the ramp, odd ones random
                            // samples. The offsets include both parities, so every weight meets
                            // both kinds of data.
                            x[i] = SampleFor(i, (w + o) & 1 ? 2 : 0, rng);
                            // The block is 32 apart from row to row while x is packed, so the
                            // bytes right of each row belong to the guard.
                            pix.block()[(i / k.width) * stride + i % k.width] = x[i];
                        }
                        k.one(pix.block(), stride, w, RoundingWord(logWD), logWD, o, rows);
                        for (int i = 0; i < k.width * rows; ++i)
                            ASSERT_EQ(pix.at(i % k.width, i / k.width), model::WeightOne(x[i], w, logWD, o))
                                << "width " << k.width << " x " << int(x[i]) << " w " << w << " logWD " << logWD
                                << " o " << o;
                        ASSERT_TRUE(pix.GuardUnchanged());
                    }
}

// Explicit weight pairs within the standard's bound, the implicit pairs (sum 64,
// denominator 5), and the pair 128, 128 of two lists without explicit weights at
// denominator 7, whose sums leave the 16-bit range.
TEST_P(WeightCheck, TwoListsEveryWeightPairAStreamCanCarry) {
    std::mt19937 rng(42);
    struct Pair {
        int w0, w1, logWD;
    };
    std::vector<Pair> pairs;
    for (int logWD = 0; logWD <= 7; ++logWD)
        for (int n = 0; n < 300; ++n) {
            const int w0 = static_cast<int>(rng() % 256) - 128, w1 = static_cast<int>(rng() % 256) - 128;
            // Pairs outside the bound are dropped, not redrawn, so each denominator contributes
            // fewer than 300. At denominator 7 the upper limit is one lower.
            if (w0 + w1 >= -128 && w0 + w1 <= (logWD == 7 ? 127 : 128)) pairs.push_back({w0, w1, logWD});
        }
    // w1 runs the opposite way, from 128 down to -64, so both lists reach both extremes.
    for (int w0 = -64; w0 <= 128; ++w0) pairs.push_back({w0, 64 - w0, 5});
    for (int logWD = 0; logWD <= 7; ++logWD)
        pairs.push_back({1 << logWD, 1 << logWD, logWD});
    // Added directly because the filter above rejects it: the sum is 254. Two samples of 255 then
    // give 64770, beyond a signed 16-bit word.
    pairs.push_back({127, 127, 7});
    for (const WeightKernel& k : WeightKernels(T()))
        for (int rows : k.rows)
            for (const Pair& p : pairs)
                for (int o : {-128, -3, 0, 5, 127}) {
                    const int stride = 32, src_stride = k.width;
                    GuardedBlock dst(k.width, rows, stride, rng);
                    // The 16 bytes past the last source row keep a 16-byte load at the start of a
                    // narrow row inside the vector.
                    std::vector<uint8_t> a(static_cast<size_t>(k.width) * rows), src(a.size() + 16);
                    for (int i = 0; i < k.width * rows; ++i) {
                        // Even offsets blend a rising ramp with a falling one, odd offsets use
                        // random samples in both lists.
                        a[i] = SampleFor(i, o & 1 ? 2 : 0, rng);
                        src[i] = SampleFor(i, o & 1 ? 2 : 1, rng);
                        dst.block()[(i / k.width) * stride + i % k.width] = a[i];
                    }
                    k.two(dst.block(), stride, src.data(), src_stride, p.w0, p.w1, p.logWD, o, rows);
                    for (int i = 0; i < k.width * rows; ++i)
                        ASSERT_EQ(dst.at(i % k.width, i / k.width),
                                  model::WeightTwo(a[i], src[i], p.w0, p.w1, p.logWD, o, o))
                            << "width " << k.width << " a " << int(a[i]) << " b " << int(src[i]) << " w "
                            << p.w0 << "," << p.w1 << " logWD " << p.logWD << " o " << o;
                    ASSERT_TRUE(dst.GuardUnchanged());
                }
}

// One sample through ((x * w + round) >> logWD) + o, with want the value after clipping to 0..255.
struct OneCase {
    int x, w, logWD, round, o, want;
};
// One sample pair through ((a * w0 + b * w1 + 2^logWD) >> (logWD + 1)) + o, clipped to 0..255.
struct TwoCase {
    int a, b, w0, w1, logWD, o, want;
};

TEST_P(WeightCheck, WorkedCases) {
    // The last row is (-32640 + 64) >> 7 = -255, plus 127 gives -128. The offset is added before
    // clipping; clipping first would give 127.
    const OneCase one[] = {
        {100, 2, 0, 0, 60, 255},  // clamped from 260
        {77, -1, 0, 0, 0, 0},
        {10, -2, 1, 1, 30, 20},  // (-19 >> 1) rounds towards minus infinity
        {255, 128, 7, 64, 0, 255},
        {255, -128, 7, 64, 127, 0},  // clamped from -128
    };
    for (const WeightKernel& k : WeightKernels(T()))
        for (const OneCase& c : one) {
            uint8_t pix[16 * 2];
            std::memset(pix, c.x, sizeof(pix));
            k.one(pix, 16, c.w, c.round, c.logWD, c.o, 2);
            EXPECT_EQ(pix[0], c.want) << "width " << k.width << " x " << c.x << " w " << c.w;
        }
    // In the first row 255 * 256 + 128 = 65408, and shifted by 8 that is 255. A sum saturated at
    // 32767 would give 127 instead, and a wrapped one would clip to 0.
    const TwoCase two[] = {
        {255, 255, 128, 128, 7, 0, 255},  // the sum leaves 16 bits; the standard's value
        {127, 127, 128, 128, 7, 0, 127},
        {1, 2, 1, 1, 0, 0, 2},
        {0, 255, -64, 128, 5, 0, 255},  // implicit extremes, clamped from 510
        {255, 0, -64, 128, 5, 0, 0},    // clamped from -255
    };
    for (const WeightKernel& k : WeightKernels(T()))
        for (const TwoCase& c : two) {
            uint8_t dst[16 * 2], src[16 * 2];
            std::memset(dst, c.a, sizeof(dst));
            std::memset(src, c.b, sizeof(src));
            k.two(dst, 16, src, 16, c.w0, c.w1, c.logWD, c.o, 2);
            EXPECT_EQ(dst[0], c.want) << "width " << k.width << " a " << c.a << " b " << c.b;
        }
}

// Values outside the standard's ranges take effect by their low 16 bits, and a
// denominator above 15 acts as 15; nothing outside the block changes.
TEST_P(WeightCheck, OutOfRangeArgumentsReduceAndStayInTheBlock) {
    std::mt19937 rng(43);
    // Keeps the low 16 bits as a signed value: 65537 becomes 1 and 40000 becomes -25536.
    auto low16 = [](int v) { return static_cast<int>(static_cast<int16_t>(v)); };
    for (const WeightKernel& k : WeightKernels(T()))
        for (int n = 0; n < 200; ++n) {
            const int w = static_cast<int>(rng()), w1 = static_cast<int>(rng());
            const int o = static_cast<int>(rng()), round = static_cast<int>(rng());
            const int logWD = n % 3 == 0 ? static_cast<int>(rng()) : static_cast<int>(rng() % 40);
            // The unsigned comparison sends negative denominators to 15 as well, since -1 converts
            // to a very large number.
            const int reduced_log = static_cast<unsigned>(logWD) > 15 ? 15 : logWD;
            GuardedBlock a(k.width, 8, 32, rng), b(k.width, 8, 32, rng);
            // Both blocks must start with the same samples, because the kernels read them as
            // input. Only the block itself is copied, so each area keeps its own surroundings.
            for (int y = 0; y < 8; ++y) std::memcpy(b.block() + 32 * y, a.block() + 32 * y, k.width);
            uint8_t src[16 * 8];
            for (auto& s : src) s = static_cast<uint8_t>(rng());
            k.one(a.block(), 32, w, round, logWD, o, 8);
            k.one(b.block(), 32, low16(w), low16(round), reduced_log, low16(o), 8);
            for (int i = 0; i < k.width * 8; ++i) ASSERT_EQ(a.at(i % k.width, i / k.width), b.at(i % k.width, i / k.width));
            // Continues from the single-list results. They were just found equal, so any
            // difference after this comes from the two-list kernel.
            k.two(a.block(), 32, src, k.width, w, w1, logWD, o, 8);
            k.two(b.block(), 32, src, k.width, low16(w), low16(w1), reduced_log, low16(o), 8);
            for (int i = 0; i < k.width * 8; ++i) ASSERT_EQ(a.at(i % k.width, i / k.width), b.at(i % k.width, i / k.width));
            ASSERT_TRUE(a.GuardUnchanged());
        }
}

TEST_P(WeightCheck, ZeroRowsChangeNothing) {
    std::mt19937 rng(44);
    for (const WeightKernel& k : WeightKernels(T())) {
        // Nothing counts as block here, so with a row count of 0 neither kernel may write a
        // sample.
        GuardedBlock pix(0, 0, 32, rng);
        uint8_t src[64] = {};
        k.one(pix.block(), 32, 3, 1, 1, 5, 0);
        k.two(pix.block(), 32, src, 16, 3, 5, 2, 1, 0);
        EXPECT_TRUE(pix.GuardUnchanged());
    }
}

// Packed buffers of both lists averaged into the picture: luma 8 x rows at stride 8,
// then Cb and Cr 4 x rows/2 at stride 4, chroma rows at half the luma pitch.
TEST_P(WeightCheck, AvgPred8ToPicLayoutAndPitch) {
    std::mt19937 rng(45);
    for (int rows : {4, 8, 16})
        for (int pitch : {64, 128}) {
            // Sized for 16 rows: 128 luma bytes, then 32 each for Cb and Cr. Fewer rows use only
            // the front part.
            alignas(16) uint8_t p0[192], p1[192];
            for (int i = 0; i < 192; ++i) p0[i] = static_cast<uint8_t>(rng()), p1[i] = static_cast<uint8_t>(rng());
            // An odd sum at the first sample fixes the rounding: (255 + 0 + 1) >> 1 = 128, where
            // truncation would give 127.
            p0[0] = 255, p1[0] = 0;
            GuardedBlock luma(8, rows, pitch, rng), cb(4, rows / 2, pitch / 2, rng), cr(4, rows / 2, pitch / 2, rng);
            T().AvgPred8ToPic(luma.block(), cb.block(), cr.block(), p0, p1, rows, pitch);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(luma.at(x, y), (p0[8 * y + x] + p1[8 * y + x] + 1) >> 1);
            for (int y = 0; y < rows / 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    // Luma takes 8 * rows bytes and each chroma plane 2 * rows, so Cr starts at 10
                    // * rows. With 4 rows, Cb starts at byte 32 and Cr at 40.
                    const int i = 8 * rows + 4 * y + x, j = 10 * rows + 4 * y + x;
                    ASSERT_EQ(cb.at(x, y), (p0[i] + p1[i] + 1) >> 1) << "rows " << rows;
                    ASSERT_EQ(cr.at(x, y), (p0[j] + p1[j] + 1) >> 1) << "rows " << rows;
                }
            EXPECT_EQ(luma.at(0, 0), 128);
            EXPECT_TRUE(luma.GuardUnchanged() && cb.GuardUnchanged() && cr.GuardUnchanged());
        }
}

TEST_P(WeightCheck, AveragesOfSixteenByteRows) {
    std::mt19937 rng(46);
    for (AvgPred16Fn* fn : {T().AvgPred16, T().AvgPred8Packed}) {
        // The destination has a seventeenth row that the call does not ask for; it must come back
        // unchanged.
        alignas(16) uint8_t dst[16 * 17], src[16 * 16], before[16 * 17];
        for (auto& v : dst) v = static_cast<uint8_t>(rng());
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        // The average is written over dst, so the first operand has to be saved for the
        // comparison.
        std::memcpy(before, dst, sizeof(dst));
        fn(dst, src, 16);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(dst[i], (before[i] + src[i] + 1) >> 1);
        for (int i = 256; i < 272; ++i) ASSERT_EQ(dst[i], before[i]);
    }
}

}  // namespace
