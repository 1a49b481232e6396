/*
 * Random and hand-picked coefficient blocks are encoded with a CABAC encoder, decoded again by
 * each residual routine, and compared. A table of shapes ties a routine to its block category,
 * field flag and coded length; one helper encodes a run of blocks, decodes them in the same order
 * and checks coefficients, counts and the final bit position. Encoder and decoder adapt their
 * context states in step, so one wrong bin tends to upset everything after it. A last test feeds a
 * stream of ones under forced contexts to check that level decoding stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "entropy/cabac_engine.h"
#include "support/cabac_encoder.h"
#include "support/guarded_buffer.h"

namespace {

enum class Routine { kDc,
                     k4x4,
                     k8x8Frame,
                     k8x8Field,
                     kGeneral };

struct Shape {
    const char* name;
    Routine routine;
    uint32_t cat;
    uint32_t field;
    int32_t first_scan_index;  // DC and 4x4 routines
    uint32_t num;              // coded positions
};

// The edge-block test picks rows by index, so new shapes belong at the end. The general rows send
// categories 3, 4 and 5 through DecodeResidualBlock, which is held to the same expectations as the
// specialised routines.
const Shape kShapes[] = {
    {"Intra16x16 DC", Routine::kDc, 0, 0, 0, 16},
    {"chroma DC", Routine::kDc, 3, 1, 12, 4},
    {"Intra16x16 AC", Routine::k4x4, 1, 0, 1, 15},
    {"luma 4x4 field", Routine::k4x4, 2, 1, 0, 16},
    {"chroma AC", Routine::k4x4, 4, 0, 1, 15},
    {"luma 8x8 frame", Routine::k8x8Frame, 5, 0, 0, 64},
    {"luma 8x8 field", Routine::k8x8Field, 5, 1, 0, 64},
    {"general chroma DC", Routine::kGeneral, 3, 0, 0, 4},
    {"general luma 8x8 field", Routine::kGeneral, 5, 1, 0, 64},
    {"general chroma AC field", Routine::kGeneral, 4, 1, 0, 15},
};

// Only the first `num` entries of either vector are used, so `scan` may be longer than the block.
struct Block {
    std::vector<int32_t> levels;  // by coded position
    std::vector<uint8_t> scan;    // coefficient index of each coded position
};

// Never returns 0. About 60% of magnitudes are 1, 25% are 2..5, 12% are 6..35, and the rest reach
// up to 20000 to exercise long suffixes.
int32_t RandomLevel(std::mt19937& rng) {
    uint32_t r = rng() % 100;
    int32_t mag = r < 60 ? 1 : r < 85 ? 2 + int32_t(rng() % 4)
                           : r < 97   ? 6 + int32_t(rng() % 30)
                                      : 1 + int32_t(rng() % 20000);
    return rng() & 1 ? -mag : mag;
}

// Decodes one block with the routine of the shape; the decoder's contexts start
// equal to the encoder's.
int32_t DecodeWith(const Shape& s, CABAC_Parser& p, int16_t* coeffs, const uint8_t* scan,
                   const int32_t* dequant) {
    p.first_scan_index = s.first_scan_index;
    switch (s.routine) {
    case Routine::kDc:
        return CabacResidualDc(&p, coeffs, scan, p.SigContexts(s.cat, s.field), p.LevelContexts(s.cat));
    case Routine::k4x4:
        return CabacResidual4x4(&p, coeffs, scan, dequant, p.SigContexts(s.cat, s.field),
                                p.LevelContexts(s.cat));
    case Routine::k8x8Frame:
        return CabacResidual8x8Frame(&p, coeffs, scan, dequant);
    case Routine::k8x8Field:
        return CabacResidual8x8Field(&p, coeffs, scan, dequant);
    default:
        return p.DecodeResidualBlock(s.field, s.cat, coeffs, scan, dequant);
    }
}

// Categories 0 and 3 are the DC blocks, whose levels are stored unscaled.
bool Dequantised(const Shape& s) { return s.cat != 0 && s.cat != 3; }

// Several blocks in one slice, as a macroblock carries them: the context states run
// on from block to block.
void RoundTrip(const Shape& s, const std::vector<Block>& blocks, const std::vector<int32_t>& dequant,
               int32_t qp, uint32_t idc, int32_t kind) {
    CabacElementEncoder enc(qp, idc, kind);
    for (const Block& b : blocks) enc.ResidualBlock(b.levels.data(), s.num, s.cat, s.field);
    enc.EndOfSlice(1);
    // Taken before the alignment, so that padding zeros don't count towards the position the
    // decoder must reach.
    const int64_t end = enc.enc.BitCount();
    enc.enc.AlignWithZeros();

    GuardedBuffer buf(enc.enc.Bytes());
    StreamReader r;
    r.start = buf.data();
    r.length = buf.size();
    ExpGolomb_Parser::InitReader(&r);
    CABAC_Parser p;
    p.Init(&r);
    p.InitContexts(qp, idc, kind);
    p.AttachBitReader(&r);
    for (size_t n = 0; n < blocks.size(); ++n) {
        const Block& b = blocks[n];
        // All 64 entries start at zero and are compared, so a write outside the scanned positions
        // also fails.
        std::vector<int16_t> coeffs(64, 0);
        int32_t count = DecodeWith(s, p, coeffs.data(), b.scan.data(), dequant.data());
        std::vector<int16_t> expect(64, 0);
        int32_t nonzero = 0;
        for (uint32_t i = 0; i < s.num; ++i) {
            if (!b.levels[i]) continue;
            // Counts coded levels, not nonzero results: level -1 with factor 16 scales to 0 yet
            // still counts.
            ++nonzero;
            uint32_t idx = b.scan[i];
            // Rounded scaling: level 3 with factor 16 gives (48 + 32) >> 6 = 1. The product is
            // formed unsigned so that it wraps instead of overflowing, and the result is cut to 16
            // bits.
            expect[idx] = Dequantised(s)
                              ? int16_t(int32_t(uint32_t(b.levels[i]) * uint32_t(dequant[idx]) + 32u) >> 6)
                              : int16_t(b.levels[i]);
        }
        ASSERT_EQ(count, nonzero) << s.name << " block " << n;
        ASSERT_EQ(coeffs, expect) << s.name << " block " << n;
    }
    EXPECT_EQ(p.DecodeTerminate(), 1u) << s.name;
    EXPECT_EQ(p.Position(), end) << s.name;
}

TEST(CabacResidual, RandomBlocksOfEveryShapeRoundTrip) {
    std::mt19937 rng(2024);
    for (const Shape& s : kShapes) {
        for (int slice = 0; slice < 30; ++slice) {
            std::vector<Block> blocks(20);
            for (Block& b : blocks) {
                b.levels.assign(s.num, 0);
                // From nearly empty to full blocks.
                uint32_t density = rng() % 101;
                for (auto& l : b.levels)
                    if (rng() % 100 < density) l = RandomLevel(rng);
                // The significance map can't express an empty block: if all earlier bins are 0,
                // the last position is inferred to be nonzero.
                if (std::all_of(b.levels.begin(), b.levels.end(), [](int32_t l) { return l == 0; }))
                    b.levels[rng() % s.num] = RandomLevel(rng);
                b.scan.resize(s.num);
                // Shapes with 4 or 15 positions draw distinct indices from 0..15, so no two
                // positions share a coefficient.
                std::vector<uint8_t> perm(s.num == 64 ? 64 : 16);
                std::iota(perm.begin(), perm.end(), uint8_t(0));
                std::shuffle(perm.begin(), perm.end(), rng);
                std::copy_n(perm.begin(), s.num, b.scan.begin());
            }
            std::vector<int32_t> dequant(64);
            for (auto& q : dequant) q = 16 + int32_t(rng() % 3000);
            int32_t kind = int32_t(rng() % 3);
            RoundTrip(s, blocks, dequant, int32_t(rng() % 52), rng() % 3, kind);
            // A failed ASSERT leaves only RoundTrip, so the loops have to be stopped here.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(CabacResidual, EdgeBlocks) {
    std::vector<int32_t> flat16(64, 16);
    std::vector<uint8_t> id(64);
    std::iota(id.begin(), id.end(), uint8_t(0));
    auto block = [&](std::vector<int32_t> levels) { return Block{levels, id}; };
    const Shape luma4x4 = kShapes[3], chroma_dc = kShapes[1], ac = kShapes[2];
    std::vector<int32_t> only_last(16, 0);
    only_last[15] = 3;  // every significance bin 0: position 15 needs no bin of its own
    std::vector<int32_t> fifteen(16, 0);
    fifteen[0] = -15;  // thirteen more prefix ones, then a suffix of a single 0 bin
    std::vector<int32_t> minus_one(16, 0);
    minus_one[4] = -1;  // (-16 + 32) >> 6 = 0 with factor 16
    std::vector<int32_t> ones = {1, -1, 1, 1, -1, 1, 2, 1, -1, 1, 3, 1, 0, 0, 1, -1};
    std::vector<int32_t> huge(16, 0);
    huge[2] = 32767;
    // With factor 16 the two extremes scale to 8192 and -8192.
    huge[9] = -32768;
    for (const auto& levels : {only_last, fifteen, minus_one, ones, huge})
        RoundTrip(luma4x4, {block(levels)}, flat16, 30, 0, 2);
    RoundTrip(ac, {block({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}), block({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
              flat16, 30, 0, 2);
    RoundTrip(chroma_dc, {block({0, 0, 0, -200}), block({5, 5, 5, 5})}, flat16, 30, 0, 2);
}

TEST(CabacDamage, LevelSuffixIsBoundedOnAllOneBins) {
    // Certain-MPS contexts and a stream of ones: every bin decodes as 1, so each level
    // runs into the Exp-Golomb suffix, which must stop at 16 ones.
    std::vector<uint8_t> bytes(200, 0xFF);
    // Clears the top bit so that the first nine bits give offset 255, below the initial range of
    // 510.
    bytes[0] = 0x7F;
    GuardedBuffer buf(bytes);
    StreamReader r;
    r.start = buf.data();
    r.length = buf.size();
    ExpGolomb_Parser::InitReader(&r);
    CABAC_Parser p;
    p.Init(&r);
    p.AttachBitReader(&r);
    // State 62 with MPS 1 and last bin 1, in the packed layout pState << 2 | mps << 1 | bin.
    for (auto& s : p.ctx_state) s = ContextState((62 << 2) | 3);
    int16_t coeffs[64] = {};
    std::vector<int32_t> dequant(64, 1 << 20);
    uint8_t scan[64];
    std::iota(scan, scan + 64, uint8_t(0));
    // Position 0 decodes as both significant and last, hence exactly one coefficient.
    EXPECT_EQ(CabacResidual8x8Frame(&p, coeffs, scan, dequant.data()), 1);
    EXPECT_GE(p.bit_count, 0);
    EXPECT_LE(p.bit_count, 23);
}

}  // namespace
