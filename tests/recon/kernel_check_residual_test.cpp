// The accelerated decoders' residual routines (ResidualKernelTable and the zero fill)
// against clause 8.5.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kernel_check.h"
#include "kernel_models.h"
#include "mb/residual_kernels.h"

namespace {

// Checks the routines that write residuals into a 16-bit area instead of adding them to a picture,
// and the routines that zero such blocks. Each comparison fills an area with random values,
// snapshots it, runs the kernel, then requires model values inside the block and the old values
// outside. The transforms must also leave their coefficient block all zero. Inputs come from a
// generator that scales random blocks down until the model accepts them, and a few fixed cases pin
// rounding, coefficient order and handling of a misaligned block.
QB_KERNEL_SUITE(ResidualCheck);

// A 16-bit residual area with guard values around an N x N block at the given stride.
struct S16Area {
    int stride;
    std::vector<int16_t> data;
    static constexpr int kPad = 24;
    // The 8 extra elements absorb the alignment shift below. Elements are 2 bytes, so a 16-byte
    // boundary is at most 7 steps away and the padding after the block stays at least 24 elements.
    S16Area(int stride, int rows, std::mt19937& rng) : stride(stride), data(kPad * 2 + stride * rows + 8) {
        for (auto& v : data) v = static_cast<int16_t>(rng());
        // Keep the block on a 16-byte boundary.
        while ((reinterpret_cast<uintptr_t>(block()) & 15) != 0) ++offset;
    }
    // The default initialiser runs before the constructor body, so block() is already usable in
    // the alignment loop.
    int offset = kPad;
    int16_t* block() { return data.data() + offset; }
    int16_t at(int x, int y) const { return data[offset + y * stride + x]; }
    // Tells whether element i of data belongs to the n x n block. At stride 16 and n = 4, distance
    // 18 is row 1, column 2 and inside, while 20 is column 4 and outside. The test for negative
    // distances must come first: division truncates towards zero, so -1 would otherwise pass as
    // row 0.
    bool InBlock(size_t i, int n) const {
        const long off = static_cast<long>(i) - offset;
        return off >= 0 && off / stride < n && off % stride < n;
    }
};

template <int N>
void CheckToS16(ResidualTransformFn* fn, int stride, std::mt19937& rng,
                const std::array<int16_t, N * N>& coef) {
    S16Area area(stride, N, rng);
    const std::vector<int16_t> before = area.data;
    alignas(16) int16_t c[N * N];
    std::copy(coef.begin(), coef.end(), c);
    int r[N * N];
    // The model has to run before the kernel, because the kernel clears c.
    if (N == 4) model::Residual4x4(c, r);
    else model::Residual8x8(c, r);
    fn(area.block(), stride, c);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) ASSERT_EQ(area.at(x, y), r[N * y + x]) << "stride " << stride;
    // Covers the gaps between rows as well as the padding. When the stride equals N there are no
    // gaps and only the padding is tested.
    for (size_t i = 0; i < before.size(); ++i) {
        if (!area.InBlock(i, N)) {
            ASSERT_EQ(area.data[i], before[i]) << "write outside the block";
        }
    }
    for (int16_t v : c) ASSERT_EQ(v, 0);
}

template <int N>
std::array<int16_t, N * N> RandomConforming(std::mt19937& rng) {
    std::array<int16_t, N * N> c{};
    // A power of two from 1 to 32768, so small and large coefficients are equally represented.
    // About a third of the positions are then given a value.
    const int mag = 1 << (rng() % 16);
    for (auto& v : c) {
        if (rng() % 3 == 0) v = static_cast<int16_t>(static_cast<int>(rng() % (2 * mag + 1)) - mag);
    }
    int r[N * N];
    // Halving truncates towards zero, so even -1 becomes 0 and the loop ends at the latest with an
    // all-zero block.
    while (!(N == 4 ? model::Residual4x4(c.data(), r) : model::Residual8x8(c.data(), r)))
        for (auto& v : c) v = static_cast<int16_t>(v / 2);
    return c;
}

TEST_P(ResidualCheck, TransformsMatchClauseAtEveryStride) {
    std::mt19937 rng(51);
    for (int iter = 0; iter < 2000; ++iter) {
        // At stride 4 the rows are packed and every second one starts 8 bytes past a 16-byte
        // boundary; at 8 and 16 every row starts on one.
        for (int stride : {16, 8, 4}) CheckToS16<4>(K().residual.InvTransform4x4ToS16, stride, rng, RandomConforming<4>(rng));
        for (int stride : {16, 8}) CheckToS16<8>(K().residual.InvTransform8x8ToS16, stride, rng, RandomConforming<8>(rng));
    }
}

TEST_P(ResidualCheck, DcValuesAtTheLimits) {
    std::mt19937 rng(52);
    // The standard rounds 32767 up to 512 in both transforms.
    std::array<int16_t, 16> c4{};
    c4[0] = 32767;
    // (32767 + 32) >> 6 is 512. If the rounding term were added in wrapping 16-bit arithmetic, the
    // sum would turn negative and give -512.
    CheckToS16<4>(K().residual.InvTransform4x4ToS16, 16, rng, c4);
    std::array<int16_t, 64> c8{};
    c8[0] = 32767;
    CheckToS16<8>(K().residual.InvTransform8x8ToS16, 16, rng, c8);
    S16Area area(16, 4, rng);
    InvTransformDc4x4ToS16(area.block(), 16, 32767);
    EXPECT_EQ(area.at(3, 3), 512);
    // (-100 + 32) >> 6 is -68 >> 6 = -2, so the shift must round down; a division towards zero
    // would give -1.
    InvTransformDc4x4ToS16(area.block(), 16, -100);
    EXPECT_EQ(area.at(0, 0), -2);
    EXPECT_EQ(area.at(3, 3), -2);
    EXPECT_EQ(area.at(4, 0), area.data[area.offset + 4]);  // untouched column
}

TEST_P(ResidualCheck, BasisFunctionShapes) {
    alignas(16) int16_t c[16] = {}, dst[4 * 16];
    // Index 1 is a vertical frequency, since coefficients are stored column by column. Its rows
    // are 64, 32, -32 and -64 before rounding, which (v + 32) >> 6 turns into 1, 1, 0 and -1.
    c[1] = 64;
    K().residual.InvTransform4x4ToS16(dst, 16, c);
    const int rows[4] = {1, 1, 0, -1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst[16 * y + x], rows[y]);
    // The first call has cleared c[1], so this is again a single coefficient, now a horizontal
    // frequency.
    c[4] = 64;
    K().residual.InvTransform4x4ToS16(dst, 16, c);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst[16 * y + x], rows[x]);
}

// Callers keep 8x8 coefficient blocks on 16-byte boundaries; a block off one is a
// caller's fault that debug builds stop at, and is still transformed, never skipped.
TEST_P(ResidualCheck, MisalignedEightByEightIsTransformedNotSkipped) {
    std::mt19937 rng(54);
    alignas(16) int16_t storage[64 + 8];
    int16_t* coef = storage + 4;  // 8 bytes past a boundary
    const std::array<int16_t, 64> c = RandomConforming<8>(rng);
    std::copy(c.begin(), c.end(), coef);
    int r[64];
    model::Residual8x8(c.data(), r);
    alignas(16) int16_t dst[8 * 16];
    for (auto& v : dst) v = 7;
    // In debug builds the call runs in a child process that must die, so dst and coef here stay
    // unchanged. With NDEBUG it runs in place, which is why the results are compared only in that
    // case.
    EXPECT_DEBUG_DEATH(K().residual.InvTransform8x8ToS16(dst, 16, coef), "");
#ifdef NDEBUG
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst[16 * y + x], r[8 * y + x]);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(coef[i], 0);
#endif
}

TEST_P(ResidualCheck, ZeroBlocksClearOnlyTheirBlock) {
    std::mt19937 rng(53);
    struct Case {
        ResidualZeroFn* fn;
        int n;
    };
    for (const Case& k : {Case{K().residual.ZeroBlock8x8S16, 8}, Case{K().zero4x4, 4}})
        for (int stride : {16, 8}) {
            // The area has 8 rows for both sizes, so for the 4x4 routine rows 4 to 7 must also
            // keep their values.
            S16Area area(stride, 8, rng);
            const std::vector<int16_t> before = area.data;
            k.fn(area.block(), stride);
            for (size_t i = 0; i < before.size(); ++i)
                ASSERT_EQ(area.data[i], area.InBlock(i, k.n) ? 0 : before[i]) << "n " << k.n << " stride " << stride;
        }
}

}  // namespace
