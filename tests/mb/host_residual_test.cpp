// The host inverse transform's layouts: what an intra and an inter macroblock send for
// each kind of coded_block_pattern, the DC-only blocks, and that every coefficient read
// is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "mb/host_residual.h"
#include "mb/residual_kernels.h"
#include "mb/scan_tables.h"

namespace {

// Blocks 0-15 hold luma in coding order, 16-19 and 20-23 the two chroma components. The output
// starts filled with 0x5A5A, so a test can tell a written zero from a value that was never
// written.
struct Macroblock {
    alignas(16) int16_t coeffs[24][16] = {};
    alignas(16) int16_t out[384];
    Macroblock() { std::fill(std::begin(out), std::end(out), int16_t(0x5A5A)); }
    bool CoefficientsClear() const {
        for (const auto& b : coeffs)
            for (int16_t v : b)
                if (v) return false;
        return true;
    }
};

// Each choice has its own static table, so the returned reference stays valid after the call; the
// table is filled again on each call.
const ResidualKernelTable& Kernels(KernelChoice choice) {
    static ResidualKernelTable tables[2];
    ResidualKernelTable& t = tables[choice == KernelChoice::kPortable ? 1 : 0];
    FillResidualKernelTable(&t, 0, choice);
    return t;
}

// The expected residual of one 4x4 block through the portable kernel.
void Expect4x4(const int16_t coef[16], int16_t* dst, int stride) {
    // Working on a copy leaves the caller's coefficients in place for the call under test.
    alignas(16) int16_t c[16];
    std::memcpy(c, coef, sizeof(c));
    InvTransform4x4ToS16_C(dst, stride, c);
}

class HostResidual : public ::testing::TestWithParam<KernelChoice> {
protected:
    const ResidualKernelTable& K() const { return Kernels(GetParam()); }
};

TEST_P(HostResidual, Intra16x16DcOnlyGivesSixteenFlatBlocks) {
    Macroblock mb;
    for (int k = 0; k < 16; ++k) mb.coeffs[k][0] = int16_t(100 * k - 700);
    // The mask and the pattern are both zero, yet the DC values must still be transformed. The
    // returned count is 256 although the 128 zero chroma values after it are written too.
    const uint32_t n = WriteHostResidual(K(), {mb.coeffs, 0, 0x00, true, false}, mb.out);
    EXPECT_EQ(n, 256u);
    for (int k = 0; k < 16; ++k) {
        const int r = BlockRasterIndex[k], x = 4 * (r & 3), y = 4 * (r >> 2);
        // A lone DC yields the same rounded value at all 16 positions: block 0 gives (-700 + 32)
        // >> 6 = -11, block 15 gives (800 + 32) >> 6 = 13.
        const int16_t flat = int16_t((100 * k - 700 + 32) >> 6);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(mb.out[16 * (y + i / 4) + x + i % 4], flat) << "block " << k;
    }
    for (int i = 256; i < 384; ++i) ASSERT_EQ(mb.out[i], 0) << "intra chroma is always sent";
    EXPECT_TRUE(mb.CoefficientsClear());
}

TEST_P(HostResidual, Intra16x16UncodedAcBlockKeepsItsDc) {
    Macroblock mb;
    std::mt19937 rng(7);
    int16_t want[256];
    for (int k = 0; k < 16; ++k) {
        mb.coeffs[k][0] = int16_t(rng() % 512) - 256;
        // Block 5 keeps only its DC, matching the mask bit cleared for it below.
        if (k != 5)
            for (int i = 1; i < 16; ++i) mb.coeffs[k][i] = int16_t(rng() % 64) - 32;
        const int r = BlockRasterIndex[k];
        // The expectation has to be computed before the call under test, which clears the
        // coefficients. Raster index 6, for example, lands at 64 + 8 = 72, row 4 and column 8 of
        // the 16-wide luma.
        Expect4x4(mb.coeffs[k], want + 64 * (r >> 2) + 4 * (r & 3), 16);
    }
    // Mask bits follow raster order while coefficients follow coding order, hence the lookup
    // instead of bit 5.
    const uint32_t mask = 0xFFFFu & ~(1u << BlockRasterIndex[5]);
    WriteHostResidual(K(), {mb.coeffs, mask, 0x0F, true, false}, mb.out);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(mb.out[i], want[i]) << i;
    EXPECT_TRUE(mb.CoefficientsClear());
}

TEST_P(HostResidual, InterSendsOnlyTheCodedQuadrantsPacked) {
    Macroblock mb;
    std::mt19937 rng(8);
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 16; ++i) mb.coeffs[k][i] = (k / 4 == 0 || k / 4 == 2) ? int16_t(rng() % 64) - 32 : 0;
    int16_t want[128];
    for (int slot = 0; slot < 2; ++slot) {
        const int q = slot == 0 ? 0 : 2;
        // Each coded quadrant takes 64 consecutive values as an 8-wide square, so quadrant 2 moves
        // up to slot 1 at offset 64. Its block 3 starts at 64 + 32 + 4 = 100.
        for (int i = 0; i < 4; ++i) Expect4x4(mb.coeffs[4 * q + i], want + 64 * slot + 32 * (i >> 1) + 4 * (i & 1), 8);
    }
    // Quadrants 0 and 2 coded (luma 5), no chroma.
    const uint32_t n = WriteHostResidual(K(), {mb.coeffs, 0x3333, 0x05, false, false}, mb.out);
    EXPECT_EQ(n, 128u);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(mb.out[i], want[i]) << i;
    for (int i = 128; i < 384; ++i) ASSERT_EQ(mb.out[i], 0x5A5A) << "nothing else is written";
    EXPECT_TRUE(mb.CoefficientsClear());
}

TEST_P(HostResidual, ChromaDcOnlyInterleavedForIntraPlanarForInter) {
    for (const bool intra : {true, false}) {
        Macroblock mb;
        // After rounding, the eight blocks become flat 1 to 8, so a swapped block or component
        // shows up.
        for (int k = 16; k < 24; ++k) mb.coeffs[k][0] = int16_t(64 * (k - 16) + 40);
        WriteHostResidual(K(), {mb.coeffs, 0, 0x10, intra, false}, mb.out);
        for (int comp = 0; comp < 2; ++comp)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int k = 16 + 4 * comp + 2 * (y / 4) + x / 4;
                    const int16_t flat = int16_t((64 * (k - 16) + 40 + 32) >> 6);
                    // For component 1 at x = 2, y = 1, intra reads 256 + 2 * 10 + 1 = 277 and
                    // inter 256 + 64 + 10 = 330. Inter chroma starts at 256 even with no luma
                    // packed before it.
                    const int at = intra ? 256 + 2 * (8 * y + x) + comp : 256 + 64 * comp + 8 * y + x;
                    ASSERT_EQ(mb.out[at], flat) << "intra " << intra << " comp " << comp << " " << x << "," << y;
                }
        if (!intra) {
            for (int i = 0; i < 256; ++i) ASSERT_EQ(mb.out[i], 0x5A5A) << "no luma quadrant is coded";
        }
        EXPECT_TRUE(mb.CoefficientsClear());
    }
}

TEST_P(HostResidual, UncodedChromaIsZeroForIntraAndAbsentForInter) {
    Macroblock intra, inter;
    WriteHostResidual(K(), {intra.coeffs, 0, 0x01, true, false}, intra.out);
    WriteHostResidual(K(), {inter.coeffs, 0, 0x01, false, false}, inter.out);
    for (int i = 0; i < 384; ++i) ASSERT_EQ(intra.out[i], 0) << i;
    // Luma quadrant 0 is marked as coded, so the first 64 inter values are left out of the check.
    for (int i = 64; i < 384; ++i) ASSERT_EQ(inter.out[i], 0x5A5A) << i;
}

TEST_P(HostResidual, EightByEightQuadrantsTransformedOrZeroed) {
    Macroblock mb;
    std::mt19937 rng(9);
    // An 8x8 block spreads its 64 coefficients over the four consecutive 4x4 entries of its
    // quadrant.
    for (int q : {1, 2})
        for (int i = 0; i < 64; ++i) mb.coeffs[4 * q + i / 16][i % 16] = int16_t(rng() % 32) - 16;
    int16_t want[256] = {};
    for (int q : {1, 2}) {
        alignas(16) int16_t c[64];
        std::memcpy(c, mb.coeffs[4 * q], sizeof(c));
        InvTransform8x8ToS16_C(want + 128 * (q >> 1) + 8 * (q & 1), 16, c);
    }
    // Mask bits 2, 3, 6, 7 cover quadrant 1 and bits 8, 9, 12, 13 quadrant 2. Quadrants 0 and 3
    // must come out as zeros in place of the fill value.
    WriteHostResidual(K(), {mb.coeffs, 0x00CC | 0x3300, 0x06, true, true}, mb.out);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(mb.out[i], want[i]) << i;
    EXPECT_TRUE(mb.CoefficientsClear());
}

// Expected blocks come from the portable kernels or the rounding formula in both runs, so the SSE2
// choice has to match them exactly.
INSTANTIATE_TEST_SUITE_P(Kernels, HostResidual, ::testing::Values(KernelChoice::kPortable, KernelChoice::kSse2),
                         [](const ::testing::TestParamInfo<KernelChoice>& i) {
                             return std::string(i.param == KernelChoice::kPortable ? "Portable" : "Sse2");
                         });

}  // namespace
