// Vectorised kernels against their portable twins, bit for bit, on inputs beyond the
// models' reach: coefficient blocks that wrap 16 bits, samples that sit at 0 and 255,
// weights, offsets and denominators of any value, availability masks of any bits, odd
// strides and row counts. Both twins run on copies of the same memory, and the whole
// area (guard included) must come out the same.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "kernel_check.h"

namespace {

// Each test draws a start image and its arguments from a generator with a fixed seed, then hands
// SameOnBoth a lambda that runs one kernel on whatever area it is given. SameOnBoth calls the
// lambda twice, and the flag it passes picks the kernels: P() for the portable set, K() for the
// set under test. Sources, coefficients and destinations share one area, so a stray write inside
// it counts as a difference. Random draws must stay outside the lambda, or the two runs would get
// different arguments.
QB_TWIN_SUITE(TwinCheck);

// Sample laws that reach the kernels' arithmetic limits.
enum class Law { kUniform,
                 kBinary,
                 kNearExtreme,
                 kSmooth };
constexpr Law kLaws[] = {Law::kUniform, Law::kBinary, Law::kNearExtreme, Law::kSmooth};

// Takes exactly one number from rng whatever the law, so swapping a law does not shift the draws
// that follow. The index i matters to kSmooth alone.
uint8_t Draw(Law law, std::mt19937& rng, int i) {
    const uint32_t r = rng();
    switch (law) {
    case Law::kUniform:
        return static_cast<uint8_t>(r);
    case Law::kBinary:
        return (r & 1) ? 255 : 0;
    case Law::kNearExtreme: {
        // Values within two steps of either limit, where a rounding slip or a missing clip shows
        // in the result.
        static const uint8_t kValues[] = {0, 1, 2, 253, 254, 255};
        return kValues[r % 6];
    }
    case Law::kSmooth:
        // A sawtooth of period 37 with a little noise. It runs from 128 + 0 - 18 + 0 = 110 to 128
        // + 36 - 18 + 4 = 150, so the cast never wraps.
        return static_cast<uint8_t>(128 + (i % 37) - 18 + static_cast<int>(r % 5));
    }
    return 0;
}

std::vector<uint8_t> Bytes(size_t n, Law law, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = Draw(law, rng, static_cast<int>(i));
    return v;
}

// A 16-byte aligned copy of a byte area, so that aligned rows stay aligned in both runs.
struct Area {
    std::vector<uint8_t> store;
    size_t base;
    size_t size;
    explicit Area(const std::vector<uint8_t>& init) : store(init.size() + 16), size(init.size()) {
        // Distance from the start of store to the next multiple of 16: an address ending in 8
        // gives (16 - 8) & 15 = 8, an aligned one 16 & 15 = 0. It is at most 15, which the 16
        // spare bytes cover, and it holds for this allocation only.
        base = (16 - (reinterpret_cast<uintptr_t>(store.data()) & 15)) & 15;
        std::copy(init.begin(), init.end(), store.begin() + static_cast<ptrdiff_t>(base));
    }
    uint8_t* data() { return store.data() + base; }
    // Compares from each side's own base, since the two stores may be shifted differently. The
    // length is this side's size, so both areas must be built from images of equal length.
    bool operator==(const Area& o) const {
        return std::memcmp(store.data() + base, o.store.data() + o.base, size) == 0;
    }
};

// Runs run(portable?, area) on two copies of init and tells whether they agree.
::testing::AssertionResult SameOnBoth(const std::vector<uint8_t>& init,
                                      const std::function<void(bool, uint8_t*)>& run) {
    // Both copies are taken before either run, so nothing the portable kernel writes can reach the
    // other one's input.
    Area want(init), got(init);
    run(true, want.data());
    run(false, got.data());
    if (want == got) return ::testing::AssertionSuccess();
    // The comparison above only tells that the areas differ; this scan finds the first differing
    // byte. Its index counts from the start of the area, so the test's own layout tells whether it
    // lies in a source, a destination or the guard.
    for (size_t i = 0; i < init.size(); ++i)
        if (want.data()[i] != got.data()[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(got.data()[i])
                                                 << ", the portable kernel gives " << int(want.data()[i]);
    // The failed comparison implies a differing byte, so the loop has already returned; this line
    // only gives the function a value on its last path.
    return ::testing::AssertionFailure();
}

// Law 0 gives any 16-bit value, law 1 the limits and their surroundings, law 2 mostly zeros, and
// any other number a value from -2048 to 2048. Each call takes one number from rng.
int16_t Coefficient(int law, std::mt19937& rng) {
    // 32735 + 32 = 32767 still fits 16 bits while 32736 + 32 does not, so this pair sits on either
    // side of a wrap when 32 is added.
    static const int16_t kExtremes[] = {-32768, -32767, -32736, -1, 0, 1, 32735, 32736, 32767};
    const uint32_t r = rng();
    switch (law) {
    case 0:
        return static_cast<int16_t>(r);
    case 1:
        return kExtremes[r % 9];
    case 2:
        // Nonzero about one time in eight. Such an r ends in three zero bits, so the value is
        // taken from r >> 8; the low half of r itself would always be a multiple of 8.
        return (r & 7) ? 0 : static_cast<int16_t>(r >> 8);
    default:
        return static_cast<int16_t>(static_cast<int>(r % 4097) - 2048);
    }
}

// Coefficients travel in the same area as the samples: the kernels clear them.
TEST_P(TwinCheck, TransformsOnAnyCoefficients) {
    std::mt19937 rng(101);
    // Every kernel meets every coefficient law with every sample law.
    // Laws 4 and 5: the DC coefficient alone (of any value), and beside it one other
    // coefficient anywhere in the block (which the 8x8 kernel's DC-only path must see).
    for (int iter = 0; iter < 8000; ++iter) {
        // The kernel changes with every iteration, this law every 8 and the sample law every 32.
        // Within 384 iterations each combination of the three has come up twice, so a shorter loop
        // should not go below that.
        const int law = (iter / 8) % 6;
        const int stride = 8 + static_cast<int>(rng() % 57);  // rounded down by the kernels
        // The first 128 bytes hold 64 coefficients of two bytes. Of the 768 behind them, an 8x8
        // block at the largest stride, 16 + 64 = 80, reaches 7 * 80 + 8 = 568; the rest is guard.
        std::vector<uint8_t> init = Bytes(128 + 8 * 96, kLaws[(iter / 32) % 4], rng);
        int16_t coef[64];
        // Laws 4 and 5 fill the block from the extremes first, so that the lone second coefficient
        // can be picked from it below.
        for (auto& c : coef) c = Coefficient(law < 4 ? law : 1, rng);
        if (law >= 4) {
            const int16_t dc = Coefficient(static_cast<int>(rng() & 1), rng);
            const int other = 1 + static_cast<int>(rng() % 63);
            // Must be read before the fill below clears the block.
            const int16_t value = coef[other];
            std::fill(coef, coef + 64, int16_t{0});
            coef[0] = dc;
            // A drawn zero becomes 1; otherwise law 5 would sometimes collapse into law 4 and
            // leave no second coefficient to notice.
            if (law == 5) coef[other] = value != 0 ? value : 1;
        }
        std::memcpy(init.data(), coef, sizeof(coef));
        const int kernel = iter % 8;
        ASSERT_TRUE(SameOnBoth(init,
                               [&](bool portable, uint8_t* a) {
                                   const KernelSet& k = portable ? P() : K();
                                   int16_t* c = reinterpret_cast<int16_t*>(a);
                                   uint8_t* pic = a + 128;
                                   // The same bytes as pic, seen as 16-bit values for the kernels
                                   // that write residuals; one kernel runs per area, so the two
                                   // views never compete.
                                   int16_t* res = reinterpret_cast<int16_t*>(a + 128);
                                   switch (kernel) {
                                   case 0:
                                       k.table.InvTransform4x4Add(pic, stride, c);
                                       break;
                                   case 1:
                                       k.table.InvTransform8x8Add(pic, 16 + stride, c);
                                       break;
                                   case 2:
                                       k.table.InvTransformDc4x4Add(pic, stride, c);
                                       break;
                                   case 3:
                                       k.table.InvHadamard4x4(c);
                                       break;
                                   case 4:
                                       k.residual.InvTransform4x4ToS16(res, stride / 2, c);
                                       break;
                                   // Every other block starts 8 bytes past a 16-byte boundary: nothing
                                   // is done.
                                   case 5:
                                       k.residual.InvTransform8x8ToS16(res, stride / 2,
                                                                       c + 4 * (iter & 1));
                                       break;
                                   case 6:
                                       k.table.InvTransform4x4PairAdd(pic, stride, c);
                                       break;
                                   case 7:
                                       k.table.InvTransformDc4x4PairAdd(pic, stride, c);
                                       break;
                                   }
                               }))
            << "kernel " << kernel << " stride " << stride << " law " << law;
    }
}

// One row per kernel family. Exactly one of the three member pointers is set in a row, and Run
// picks the call form from it; the height list holds what the test may pass.
struct LumaTwin {
    const char* name;
    int width;
    std::vector<int> heights;
    LumaInterpAvgFn* KernelTable::*avg_slot;                 // 16-wide
    LumaInterpFn* KernelTable::*slot;                        // 8- and 4-wide
    const LumaPositions* KernelTable::*positions = nullptr;  // 16-wide position tables

    void Run(const KernelSet& k, uint8_t* dst, const uint8_t* src, int h, int ds, int ss, int pos,
             int avg) const {
        // The position is 4 * yf + xf in quarter samples: position 6 gives xf = 2 and yf = 1. The
        // position tables take the number whole, the other two forms take it split.
        const int xf = pos & 3, yf = pos >> 2;
        if (positions)
            (k.table.*positions)[avg].at[pos](dst, src, h, ds, ss);
        else if (avg_slot)
            (k.table.*avg_slot)(dst, src, h, ds, ss, xf, yf, avg);
        else
            (k.table.*slot)(dst, src, h, ds, ss, xf, yf);
    }
};

// 16-wide blocks also at a height that is not a multiple of four: the vertical filter's
// four-row turn then leaves single rows.
const LumaTwin kLumaTwins[] = {
    {"LumaInterp16", 16, {16, 8, 7}, &KernelTable::LumaInterp16, nullptr},
    {"LumaInterp8", 8, {16, 8, 4}, nullptr, &KernelTable::LumaInterp8},
    {"LumaInterp4", 4, {8, 4}, nullptr, &KernelTable::LumaInterp4},
    {"LumaInterp16_Bilinear", 16, {16, 8, 7}, &KernelTable::LumaInterp16_Bilinear, nullptr},
    {"LumaInterp8_Bilinear", 8, {16, 8, 4}, nullptr, &KernelTable::LumaInterp8_Bilinear},
    {"LumaPositions16", 16, {16, 8, 7}, nullptr, nullptr, &KernelTable::LumaPositions16},
    {"LumaPositions16_Bilinear", 16, {16, 8, 7}, nullptr, nullptr, &KernelTable::LumaPositions16_Bilinear},
};

// Reference area of 64 x 40 samples with G at (24, 12), then the destination rows.
TEST_P(TwinCheck, LumaEveryPositionOnExtremeSamples) {
    std::mt19937 rng(102);
    // A 16-row block from row 12 with the six-tap filter's three rows below it ends at row 12 + 15
    // + 3 = 30, inside the 40 rows. The destination stride of 48 leaves at least 32 guard columns
    // beside each row.
    constexpr int kRefStride = 64, kRefRows = 40, kDstStride = 48;
    constexpr int kRefBytes = kRefStride * kRefRows;
    for (const LumaTwin& t : kLumaTwins)
        for (int iter = 0; iter < 1500; ++iter) {
            const int pos = iter % 16, h = t.heights[rng() % t.heights.size()];
            // The narrower kernels have no average argument, so they keep 0 and the failure
            // message stays true.
            const int avg = t.width == 16 ? static_cast<int>(rng() & 1) : 0;
            // Field reads step over every other row.
            const int ss = (rng() & 1) ? kRefStride : kRefStride / 2;
            const std::vector<uint8_t> init = Bytes(kRefBytes + kDstStride * 16, kLaws[rng() % 4], rng);
            ASSERT_TRUE(SameOnBoth(init,
                                   [&](bool portable, uint8_t* a) {
                                       t.Run(portable ? P() : K(), a + kRefBytes, a + 12 * kRefStride + 24,
                                             h, kDstStride, ss, pos, avg);
                                   }))
                << t.name << " position " << pos << " height " << h << " average " << avg;
        }
}

// As in LumaTwin, one member pointer is set per row and decides the call form. The kinds table is
// indexed by the average flag and then by the kind that ChromaKind derives from both fractions.
struct ChromaTwin {
    const char* name;
    std::vector<int> rows;
    ChromaInterpAvgFn* KernelTable::*avg_slot;
    ChromaInterpFn* KernelTable::*slot;
    const ChromaKinds* KernelTable::*kinds = nullptr;  // by kind, [average]
};

const ChromaTwin kChromaTwins[] = {
    {"ChromaInterp8", {8, 7, 4, 3, 1}, &KernelTable::ChromaInterp8, nullptr},
    {"ChromaInterp4", {8, 4, 2}, nullptr, &KernelTable::ChromaInterp4},
    {"ChromaInterp2", {4, 2}, nullptr, &KernelTable::ChromaInterp2},
    {"ChromaKinds8", {8, 7, 4, 3, 1}, nullptr, nullptr, &KernelTable::ChromaKinds8},
};

// Cb and Cr areas of 32 x 12 samples, A at (8, 2), then the destination rows.
TEST_P(TwinCheck, ChromaEveryFractionOnExtremeSamples) {
    std::mt19937 rng(103);
    // Eight rows from row 2 plus the one below that bilinear interpolation needs end at row 10,
    // inside the 12 rows of each plane.
    constexpr int kStride = 32, kPlaneBytes = kStride * 12, kDstStride = 24;
    for (const ChromaTwin& t : kChromaTwins)
        for (int iter = 0; iter < 3000; ++iter) {
            // xf runs fastest, so 64 iterations cover all fraction pairs; iteration 19 gives xf =
            // 3 and yf = 2.
            const int xf = iter & 7, yf = (iter >> 3) & 7, rows = t.rows[rng() % t.rows.size()];
            const int avg = t.avg_slot || t.kinds ? static_cast<int>(rng() & 1) : 0;
            const int ss = (rng() & 1) ? kStride : kStride / 2;
            const std::vector<uint8_t> init =
                Bytes(2 * kPlaneBytes + 2 * 8 * kDstStride, kLaws[rng() % 4], rng);
            ASSERT_TRUE(SameOnBoth(init,
                                   [&](bool portable, uint8_t* a) {
                                       const KernelTable& k = (portable ? P() : K()).table;
                                       const uint8_t* cb = a + 2 * kStride + 8;
                                       const uint8_t* cr = cb + kPlaneBytes;
                                       uint8_t* dcb = a + 2 * kPlaneBytes;
                                       uint8_t* dcr = dcb + 8 * kDstStride;
                                       if (t.kinds)
                                           (k.*t.kinds)[avg].at[ChromaKind(xf, yf)](cb, cr, ss, xf, yf, dcb, dcr,
                                                                                    kDstStride, rows);
                                       else if (t.avg_slot)
                                           (k.*t.avg_slot)(cb, cr, ss, xf, yf, dcb, dcr, kDstStride, rows,
                                                           avg);
                                       else
                                           (k.*t.slot)(cb, cr, ss, xf, yf, dcb, dcr, kDstStride, rows);
                                   }))
                << t.name << " fraction " << xf << "," << yf << " rows " << rows << " average " << avg;
        }
}

// Arguments of any value: only their low 16 bits and a denominator up to 15 take
// effect, in both twins alike. Odd row counts too: every row passed is processed.
TEST_P(TwinCheck, WeightingWithAnyArguments) {
    std::mt19937 rng(104);
    struct Width {
        int w;
        WeightPredFn* KernelTable::*one;
        BiWeightPredFn* KernelTable::*two;
    };
    const Width widths[] = {{16, &KernelTable::WeightPred16, &KernelTable::BiWeightPred16},
                            {8, &KernelTable::WeightPred8, &KernelTable::BiWeightPred8},
                            {4, &KernelTable::WeightPred4, &KernelTable::BiWeightPred4}};
    // Three times in four a value from -small_range to small_range, otherwise any int. The
    // remainder is cast before the subtraction, which would wrap in unsigned arithmetic. The wide
    // case draws again because r is then a multiple of 4.
    auto arg = [&rng](int small_range) {
        const uint32_t r = rng();
        return (r & 3) ? static_cast<int>(r % (2 * small_range + 1)) - small_range
                       : static_cast<int>(rng());
    };
    for (const Width& w : widths)
        for (int iter = 0; iter < 4000; ++iter) {
            // Odd iterations take 1 to 16 rows, even ones 2, 4, 8 or 16. Together with the bit
            // tested for two below, four iterations in a row cover both row laws with one list and
            // with two.
            const int rows = (iter & 1) ? 1 + static_cast<int>(rng() % 16) : 2 << (rng() % 4);
            const int w0 = arg(128), w1 = arg(128), o = arg(128), round = arg(64);
            // Seven times in eight 0 to 7; otherwise out-of-range denominators, negative ones
            // included.
            const int logWD = (rng() & 7) ? static_cast<int>(rng() % 8) : arg(40);
            // The source holds 16 rows of the widest block, 256 bytes. The picture has 17 rows for
            // at most 16 written, so the last one is guard.
            constexpr int kStride = 32, kSrcBytes = 16 * 16;
            const std::vector<uint8_t> init = Bytes(kSrcBytes + kStride * 17, kLaws[rng() % 4], rng);
            const bool two = iter & 2;
            ASSERT_TRUE(SameOnBoth(init,
                                   [&](bool portable, uint8_t* a) {
                                       const KernelTable& k = (portable ? P() : K()).table;
                                       if (two)
                                           (k.*w.two)(a + kSrcBytes, kStride, a, w.w, w0, w1, logWD, o, rows);
                                       else
                                           (k.*w.one)(a + kSrcBytes, kStride, w0, round, logWD, o, rows);
                                   }))
                << "width " << w.w << (two ? " two lists" : " one list") << " rows " << rows << " w "
                << w0 << "," << w1 << " round " << round << " logWD " << logWD << " o " << o;
        }
}

TEST_P(TwinCheck, AveragesOfAnyRowCountAndPitch) {
    std::mt19937 rng(105);
    for (int iter = 0; iter < 3000; ++iter) {
        // Zero is a legal draw: both twins must then leave the same bytes.
        const int rows = static_cast<int>(rng() % 17);
        const int pitch = 16 + static_cast<int>(rng() % 49);
        const int kind = iter % 3;
        // Luma, Cb and Cr destinations apart from each other, chroma at half the pitch.
        const std::vector<uint8_t> init = Bytes(2 * 192 + 32 * pitch + 16, kLaws[rng() % 4], rng);
        ASSERT_TRUE(SameOnBoth(init,
                               [&](bool portable, uint8_t* a) {
                                   const KernelTable& k = (portable ? P() : K()).table;
                                   // The two sources of 192 bytes come first. Luma gets 16 rows of
                                   // pitch, and each chroma plane 8 * pitch bytes, room for 16
                                   // rows at half the pitch. The packed kernels stay within 12
                                   // rows because 192 bytes hold 12 rows of 16.
                                   uint8_t* luma = a + 2 * 192;
                                   uint8_t* cb = luma + 16 * pitch;
                                   if (kind == 0)
                                       k.AvgPred8ToPic(luma, cb, cb + 8 * pitch, a, a + 192, rows, pitch);
                                   else if (kind == 1)
                                       k.AvgPred16(a, a + 192, rows < 12 ? rows : 12);
                                   else
                                       k.AvgPred8Packed(a + 192, a, rows < 12 ? rows : 12);
                               }))
            << "kind " << kind << " rows " << rows << " pitch " << pitch;
    }
}

// Predictors with availability masks of any bits and any neighbour samples, whether or
// not the mode's neighbours are available.
TEST_P(TwinCheck, IntraPredictorsOnAnyNeighbours) {
    std::mt19937 rng(106);
    constexpr int kNeighbourBytes = 64 * 24, kDstStride = 32;
    for (int iter = 0; iter < 20000; ++iter) {
        const int family = iter % 4;  // 4x4, 8x8, 16x16, chroma
        // A stride of 1 reads the left samples from consecutive bytes, as from a saved column; 64
        // reads them down a picture column.
        const int left_stride = (rng() & 1) ? 1 : 64;
        const uint32_t masks[4] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                                   static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
        // Chroma has 11 choices: 0 to 2 index chroma_pred, 3 to 10 become entries 0 to 7 of
        // chroma_dc.
        const int mode = static_cast<int>(rng() % (family == 3 ? 11 : family == 2 ? 5
                                                                                  : 9));
        // Any of the 16 blocks for 4x4, but 0, 4, 8 or 12 for 8x8. The other two families do not
        // receive it, and it only appears in their failure message.
        const int blk = family == 0 ? static_cast<int>(rng() % 16) : 4 * static_cast<int>(rng() % 4);
        const int top_plane_step = (rng() & 1) ? 8 : 40;
        const std::vector<uint8_t> init =
            Bytes(kNeighbourBytes + kDstStride * 16, kLaws[rng() % 4], rng);
        ASSERT_TRUE(SameOnBoth(
            init,
            [&](bool portable, uint8_t* a) {
                const KernelSet& k = portable ? P() : K();
                const uint8_t* top = a + 16;
                // At stride 64 the sixteenth left sample lies at 136 + 15 * 64 = 1096, still
                // inside the 1536 neighbour bytes, so no read of the column runs into the
                // destination.
                const uint8_t* left = a + 2 * 64 + 8;
                uint8_t* dst = a + kNeighbourBytes;
                switch (family) {
                case 0:
                    k.table.intra4x4[mode](masks, top, left, left_stride, dst, kDstStride, blk);
                    break;
                case 1:
                    k.table.intra8x8[mode](masks, top, left, left_stride, dst, kDstStride, blk);
                    break;
                case 2:
                    k.table.Intra16x16_Predict(masks, top, left, left_stride, dst, kDstStride, mode);
                    break;
                default: {
                    IntraChromaPredFn* const fn =
                        mode < 3 ? k.table.chroma_pred[mode] : k.table.chroma_dc[mode - 3];
                    // No mask is passed here. The second destination starts eight rows below the
                    // first, so the two 8x8 blocks fill the 16 destination rows without
                    // overlapping.
                    fn(top, left, left_stride, top_plane_step, dst, dst + 8 * kDstStride, kDstStride);
                }
                }
            }))
            << "family " << family << " mode " << mode << " blk " << blk << " left stride "
            << left_stride;
    }
}

}  // namespace
