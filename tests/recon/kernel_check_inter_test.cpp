// Luma and chroma interpolation (slots 4 to 9) and the reduced-precision luma routines
// against clause 8.4.2.2 and the reduced-precision definition.
#include <cstring>
#include <vector>

#include "kernel_check.h"
#include "kernel_models.h"

namespace {

// Checks the motion-compensation kernels of each kernel set sample by sample against the models in
// kernel_models.h, and against a few results worked out by hand. LumaKernels and ChromaKernels
// turn a set's table slots into lists that carry each routine's block width and the heights to
// try, so one loop covers routines of different signatures. A test builds a RefPlane, runs the
// kernel from the address of G, and asks the model for the same sample through the plane's Reader.
// Destinations in the exhaustive tests are GuardedBlocks, whose random content serves both as the
// average's input and as the guard. Each test seeds its own generator with a constant, so a
// failure repeats with the same data.
QB_KERNEL_SUITE(InterCheck);

// A reference plane with G of the block's top-left sample at (kOrigin, kOrigin).
constexpr int kOrigin = 32, kPlaneSize = 80;

// Coordinates passed to at() and Reader() are offsets from G and may be negative: with G at 32 in
// 80 rows, y runs from -32 to 47. That leaves room for a 16x16 block and the samples a filter
// reads around it.
struct RefPlane {
    int stride;
    std::vector<uint8_t> data;
    RefPlane(int stride, Pattern p, std::mt19937& rng) : stride(stride), data(stride * kPlaneSize) {
        for (int y = 0; y < kPlaneSize; ++y)
            for (int x = 0; x < stride; ++x) data[y * stride + x] = PatternSample(p, x, y, rng);
    }
    uint8_t& at(int x, int y) { return data[(kOrigin + y) * stride + kOrigin + x]; }
    const uint8_t* g() const { return data.data() + kOrigin * stride + kOrigin; }
    // The returned function holds a pointer to this plane, so it must not outlive it; it reads the
    // samples as they are at the time of the call, later writes through at() included.
    model::SampleAt Reader() const {
        return [this](int x, int y) { return static_cast<int>(data[(kOrigin + y) * stride + kOrigin + x]); };
    }
};

// One luma routine under a common call. Exactly one of with_average and plain is set, and Run
// picks the signature from that.
struct LumaKernel {
    const char* name;
    int width;
    std::vector<int> heights;
    LumaInterpAvgFn* with_average;  // set for the 16-wide routines
    LumaInterpFn* plain;
    bool bilinear;

    // A plain routine has no averaging argument, so avg is dropped for it; callers pass 1 only
    // where with_average is set, or the expected value would not match.
    void Run(uint8_t* dst, const uint8_t* src, int h, int ds, int ss, int xf, int yf, int avg) const {
        if (with_average) with_average(dst, src, h, ds, ss, xf, yf, avg);
        else plain(dst, src, h, ds, ss, xf, yf);
    }
    int Model(const model::SampleAt& ref, int x, int y, int xf, int yf) const {
        return bilinear ? model::LumaBilinearSample(ref, x, y, xf, yf)
                        : model::LumaSample(ref, x, y, xf, yf);
    }
};

// Heights are listed from largest to smallest, and LumaCentreAtExtremeAlternation relies on that
// when it takes heights.back() as the shortest block.
std::vector<LumaKernel> LumaKernels(const KernelSet& k) {
    return {{"LumaInterp16", 16, {16, 8}, k.table.LumaInterp16, nullptr, false},
            {"LumaInterp8", 8, {16, 8, 4}, nullptr, k.table.LumaInterp8, false},
            {"LumaInterp4", 4, {8, 4}, nullptr, k.table.LumaInterp4, false},
            {"LumaInterp16_Bilinear", 16, {16, 8}, k.table.LumaInterp16_Bilinear, nullptr, true},
            {"LumaInterp8_Bilinear", 8, {16, 8, 4}, nullptr, k.table.LumaInterp8_Bilinear, true}};
}

TEST_P(InterCheck, LumaEveryPositionHeightAndPattern) {
    std::mt19937 rng(31);
    for (const LumaKernel& k : LumaKernels(K()))
        for (Pattern p : kAllPatterns)
            for (int src_stride : {kPlaneSize, 2 * kPlaneSize}) {
                // The doubled stride catches a kernel that steps rows by anything but the source
                // stride it is given.
                const RefPlane ref(src_stride, p, rng);
                for (int h : k.heights)
                    for (int pos = 0; pos < 16; ++pos)
                        for (int avg = 0; avg <= (k.with_average ? 1 : 0); ++avg) {
                            // The position number is 4 * yFrac + xFrac, so position 6 is xFrac 2,
                            // yFrac 1.
                            const int xf = pos & 3, yf = pos >> 2;
                            // The 16-wide routines get a stride that is a multiple of 16, which
                            // keeps every destination row on a 16-byte boundary. The narrower ones
                            // get 8, 16 or 24, so their rows may start only 8-byte aligned.
                            const int ds = k.width == 16 ? 32 : 8 * (1 + static_cast<int>(rng() % 3));
                            GuardedBlock dst(k.width, h, ds, rng);
                            // The kernel overwrites the block, so its random content is saved
                            // first: the averaging case needs the old samples for the expected
                            // value.
                            std::vector<uint8_t> before(static_cast<size_t>(k.width) * h);
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < k.width; ++x) before[y * k.width + x] = dst.at(x, y);
                            k.Run(dst.block(), ref.g(), h, ds, src_stride, xf, yf, avg);
                            for (int y = 0; y < h; ++y)
                                for (int x = 0; x < k.width; ++x) {
                                    int want = k.Model(ref.Reader(), x, y, xf, yf);
                                    // The average rounds halves up and is taken on the final,
                                    // clipped prediction: old 10 and prediction 13 give (10 + 13 +
                                    // 1) >> 1 = 12.
                                    if (avg) want = (want + before[y * k.width + x] + 1) >> 1;
                                    ASSERT_EQ(dst.at(x, y), want)
                                        << k.name << " xFrac " << xf << " yFrac " << yf << " height " << h
                                        << " average " << avg << " " << PatternName(p) << " at " << x << "," << y;
                                }
                            ASSERT_TRUE(dst.GuardUnchanged()) << k.name << " position " << pos;
                        }
            }
}

// Around G: 255 where the row offset is -1 or +2 exactly when the column offset is
// (0 elsewhere). The clause's centre sample is 255 here (0 for the inverse), and so are
// the four quarter positions averaged from it.
TEST_P(InterCheck, LumaCentreAtExtremeAlternation) {
    std::mt19937 rng(32);
    for (const LumaKernel& k : LumaKernels(K())) {
        if (k.bilinear) continue;
        for (int inverse = 0; inverse <= 1; ++inverse) {
            RefPlane ref(kPlaneSize, Pattern::kZero, rng);
            for (int dy = -2; dy <= 3; ++dy)
                for (int dx = -2; dx <= 3; ++dx) {
                    const bool row = dy == -1 || dy == 2, col = dx == -1 || dx == 2;
                    // With taps 1, -5, 20, 20, -5, 1, rows -1 and 2 sum to -10 * 255 = -2550 and
                    // the others to 42 * 255 = 10710. The second pass gives -10 * -2550 + 42 *
                    // 10710 = 475320, far above 255 after the shift by 10 and beyond 16 bits. The
                    // inverse gives -214200, which clips to 0.
                    ref.at(dx, dy) = ((row == col) != static_cast<bool>(inverse)) ? 255 : 0;
                }
            for (int pos : {6, 9, 10, 11, 14}) {  // f, i, j, k, q
                alignas(16) uint8_t dst[16 * 16];
                k.Run(dst, ref.g(), k.heights.back(), 16, kPlaneSize, pos & 3, pos >> 2, 0);
                EXPECT_EQ(dst[0], inverse ? 0 : 255) << k.name << " position " << pos;
                // Holds the model to the same hand-derived value, so kernel and model cannot agree
                // on a wrong one.
                EXPECT_EQ(dst[0], k.Model(ref.Reader(), 0, 0, pos & 3, pos >> 2));
            }
        }
    }
}

// Footprint of a position, relative to G: the exact routines read two columns and rows
// before the block and three after where the position filters in that direction, the
// reduced-precision ones one column or row after.
struct Footprint {
    int x0, x1, y0, y1;  // inclusive
};

// The result is the bounding rectangle for the whole block. LumaInterp8 at height 4 with xFrac 2,
// yFrac 0 gives columns -2 to 10 and rows 0 to 3; its reduced-precision twin gives columns 0 to 8.
Footprint FootprintOf(const LumaKernel& k, int h, int xf, int yf) {
    const bool hz = xf != 0, vt = yf != 0;
    if (k.bilinear) return {0, k.width - 1 + (hz ? 1 : 0), 0, h - 1 + (vt ? 1 : 0)};
    return {hz ? -2 : 0, k.width - 1 + (hz ? 3 : 0), vt ? -2 : 0, h - 1 + (vt ? 3 : 0)};
}

TEST_P(InterCheck, LumaReadsOnlyItsFootprint) {
    std::mt19937 rng(33);
    for (const LumaKernel& k : LumaKernels(K()))
        for (int h : k.heights)
            for (int pos = 0; pos < 16; ++pos) {
                const int xf = pos & 3, yf = pos >> 2;
                RefPlane a(kPlaneSize, Pattern::kRandom, rng);
                RefPlane b = a;
                const Footprint f = FootprintOf(k, h, xf, yf);
                // Plane b keeps a's samples inside the footprint and gets fresh random ones
                // elsewhere, so a result that depends on an outside sample can differ between the
                // two runs.
                for (int y = -kOrigin; y < kPlaneSize - kOrigin; ++y)
                    for (int x = -kOrigin; x < kPlaneSize - kOrigin; ++x)
                        if (x < f.x0 || x > f.x1 || y < f.y0 || y > f.y1) b.at(x, y) = static_cast<uint8_t>(rng());
                alignas(16) uint8_t da[16 * 16], db[16 * 16];
                k.Run(da, a.g(), h, 16, kPlaneSize, xf, yf, 0);
                k.Run(db, b.g(), h, 16, kPlaneSize, xf, yf, 0);
                ASSERT_EQ(0, std::memcmp(da, db, sizeof(da))) << k.name << " position " << pos << " height " << h;
            }
}

TEST_P(InterCheck, LumaWorkedCases) {
    std::mt19937 rng(34);
    // Half-sample clipping: 0 0 255 255 0 0 around G gives 255, its inverse 0.
    RefPlane ref(kPlaneSize, Pattern::kZero, rng);
    const int row[6] = {0, 0, 255, 255, 0, 0};
    for (int inverse = 0; inverse <= 1; ++inverse) {
        // The row sums to 40 * 255 = 10200, and (10200 + 16) >> 5 = 319 clips to 255; the inverse
        // sums to -8 * 255 = -2040 and clips to 0.
        for (int x = -2; x <= 3; ++x) ref.at(x, 0) = static_cast<uint8_t>(inverse ? 255 - row[x + 2] : row[x + 2]);
        uint8_t dst[4 * 8];
        T().LumaInterp4(dst, ref.g(), 4, 4, kPlaneSize, 2, 0);
        EXPECT_EQ(dst[0], inverse ? 0 : 255);
    }
    // Averaging into the destination: 10 with 13 gives 12, 0 with 255 gives 128.
    RefPlane flat13(kPlaneSize, Pattern::kZero, rng), flat255(kPlaneSize, Pattern::kMax, rng);
    for (int i = 0; i < kPlaneSize * kPlaneSize; ++i) flat13.data[i] = 13;
    for (LumaInterpAvgFn* fn : {T().LumaInterp16, T().LumaInterp16_Bilinear}) {
        alignas(16) uint8_t dst[16 * 16];
        std::memset(dst, 10, sizeof(dst));
        // On a flat plane each position predicts the flat value, so the fraction only selects the
        // code path; the call below takes the whole-sample copy path, and its check on dst[255]
        // covers the block's last sample.
        fn(dst, flat13.g(), 16, 16, kPlaneSize, 1, 3, 1);
        EXPECT_EQ(dst[0], 12);
        std::memset(dst, 0, sizeof(dst));
        fn(dst, flat255.g(), 16, 16, kPlaneSize, 0, 0, 1);
        EXPECT_EQ(dst[255], 128);
    }
}

// One output sample with G 0, H 0, M 1, N 3: the nesting of the averages shows (the
// centre from the horizontal halves is 1, from the vertical ones 2).
TEST_P(InterCheck, ReducedPrecisionWorkedSample) {
    std::mt19937 rng(36);
    RefPlane ref(kPlaneSize, Pattern::kZero, rng);
    ref.at(0, 1) = 1;
    ref.at(1, 1) = 3;
    //                   G  a  b  c  d  e  f  g  h  i  j  k  n  p  q  r
    const int want[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 1, 2, 1, 2, 2, 2};
    for (int pos = 0; pos < 16; ++pos) {
        alignas(16) uint8_t d16[16 * 16], d8[8 * 16];
        T().LumaInterp16_Bilinear(d16, ref.g(), 8, 16, kPlaneSize, pos & 3, pos >> 2, 0);
        T().LumaInterp8_Bilinear(d8, ref.g(), 4, 8, kPlaneSize, pos & 3, pos >> 2);
        EXPECT_EQ(d16[0], want[pos]) << "position " << pos;
        EXPECT_EQ(d8[0], want[pos]) << "position " << pos;
    }
}

// The chroma counterpart of LumaKernel: one call predicts both the Cb and the Cr block, with a
// shared source stride, fraction and destination stride.
struct ChromaKernel {
    const char* name;
    int width;
    std::vector<int> rows;
    ChromaInterpAvgFn* with_average;
    ChromaInterpFn* plain;
    void Run(const uint8_t* cb, const uint8_t* cr, int ss, int xf, int yf, uint8_t* dcb,
             uint8_t* dcr, int ds, int rows, int avg) const {
        if (with_average) with_average(cb, cr, ss, xf, yf, dcb, dcr, ds, rows, avg);
        else plain(cb, cr, ss, xf, yf, dcb, dcr, ds, rows);
    }
};

std::vector<ChromaKernel> ChromaKernels(const KernelSet& k) {
    return {{"ChromaInterp8", 8, {8, 4}, k.table.ChromaInterp8, nullptr},
            {"ChromaInterp4", 4, {8, 4, 2}, nullptr, k.table.ChromaInterp4},
            {"ChromaInterp2", 2, {4, 2}, nullptr, k.table.ChromaInterp2}};
}

TEST_P(InterCheck, ChromaEveryFractionAndPattern) {
    std::mt19937 rng(35);
    for (const ChromaKernel& k : ChromaKernels(K()))
        for (Pattern p : kAllPatterns)
            for (int src_stride : {kPlaneSize, 2 * kPlaneSize}) {
                // Cr gets different content from Cb, except when p is the checkerboard itself, so
                // a kernel that mixes up the two planes is caught.
                const RefPlane cb(src_stride, p, rng), cr(src_stride, p == Pattern::kRandom ? p : Pattern::kChecker, rng);
                for (int rows : k.rows)
                    for (int frac = 0; frac < 64; ++frac)
                        for (int avg = 0; avg <= (k.with_average ? 1 : 0); ++avg) {
                            // Fractions are in eighths, with xFrac in the low three bits: 43 is
                            // xFrac 3, yFrac 5.
                            const int xf = frac & 7, yf = frac >> 3;
                            const int ds = 8 + 8 * static_cast<int>(rng() % 3);
                            GuardedBlock dcb(k.width, rows, ds, rng), dcr(k.width, rows, ds, rng);
                            // The saved blocks use a fixed pitch of 8, the widest chroma block,
                            // whatever ds is.
                            std::vector<uint8_t> bcb(16 * 8), bcr(16 * 8);
                            for (int y = 0; y < rows; ++y)
                                for (int x = 0; x < k.width; ++x) bcb[8 * y + x] = dcb.at(x, y), bcr[8 * y + x] = dcr.at(x, y);
                            k.Run(cb.g(), cr.g(), src_stride, xf, yf, dcb.block(), dcr.block(), ds, rows, avg);
                            for (int y = 0; y < rows; ++y)
                                for (int x = 0; x < k.width; ++x) {
                                    int want_cb = model::ChromaSample(cb.Reader(), x, y, xf, yf);
                                    int want_cr = model::ChromaSample(cr.Reader(), x, y, xf, yf);
                                    if (avg) {
                                        want_cb = (want_cb + bcb[8 * y + x] + 1) >> 1;
                                        want_cr = (want_cr + bcr[8 * y + x] + 1) >> 1;
                                    }
                                    ASSERT_EQ(dcb.at(x, y), want_cb) << k.name << " frac " << xf << "," << yf
                                                                     << " rows " << rows << " at " << x << "," << y;
                                    ASSERT_EQ(dcr.at(x, y), want_cr) << k.name << " frac " << xf << "," << yf;
                                }
                            ASSERT_TRUE(dcb.GuardUnchanged() && dcr.GuardUnchanged()) << k.name;
                        }
            }
}

TEST_P(InterCheck, ChromaWorkedCases) {
    // xFrac 3, yFrac 5 between A 10, B 20, C 30, D 40: 1712 >> 6 = 26.
    uint8_t src[16 * 10] = {};
    src[0] = 10, src[1] = 20, src[16] = 30, src[17] = 40;
    for (const ChromaKernel& k : ChromaKernels(K())) {
        uint8_t cb[8 * 8], cr[8 * 8];
        // The weights are 5 * 3, 3 * 3, 5 * 5 and 3 * 5, so the sum is 150 + 180 + 750 + 600 =
        // 1680, and 32 is added for rounding before the shift.
        k.Run(src, src, 16, 3, 5, cb, cr, 8, 2, 0);
        EXPECT_EQ(cb[0], 26) << k.name;
        EXPECT_EQ(cr[0], 26) << k.name;
    }
    // Averaging into the destination, the copy case included.
    uint8_t flat13[9 * 9], flat255[9 * 9], cb[8 * 8], cr[8 * 8];
    std::memset(flat13, 13, sizeof(flat13));
    std::memset(flat255, 255, sizeof(flat255));
    std::memset(cb, 10, sizeof(cb));
    std::memset(cr, 0, sizeof(cr));
    T().ChromaInterp8(flat13, flat255, 9, 5, 2, cb, cr, 8, 8, 1);
    EXPECT_EQ(cb[63], 12);
    EXPECT_EQ(cr[63], 128);
    std::memset(cb, 10, sizeof(cb));
    // Only four rows are asked for, so cb[31], the last sample of row 3, is averaged while cb[32],
    // the first of row 4, must keep its 10.
    T().ChromaInterp8(flat13, flat13, 9, 0, 0, cb, cr, 8, 4, 1);
    EXPECT_EQ(cb[31], 12);
    EXPECT_EQ(cb[32], 10);
}

}  // namespace
