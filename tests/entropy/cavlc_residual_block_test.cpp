#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entropy/block_cache_pos.h"
#include "entropy/cavlc_bit_window.h"
#include "entropy/cavlc_nc.h"
#include "entropy/cavlc_parser.h"
#include "tests/entropy/cavlc_test_encoder.h"

namespace {

using namespace cavlc_test;

constexpr int16_t kSentinel = 0x7777;

struct Decoded {
    int result = 0;
    int64_t consumed = 0;
    int16_t out[64];
};

// Decodes one block from the start of bytes into an output prefilled with kSentinel.
Decoded Decode(const CAVLC_Parser& p, const std::vector<uint8_t>& bytes, int nC, int max_coeff,
               int kind, const uint8_t* positions, const int32_t* scale, int skip_bits = 0) {
    Decoded d;
    for (int16_t& v : d.out) v = kSentinel;
    StreamReader r = ReaderOver(bytes);
    while (skip_bits > 0) {
        int n = skip_bits > 16 ? 16 : skip_bits;
        ExpGolomb_Parser::ReadBits(uint32_t(n), &r);
        skip_bits -= n;
    }
    int64_t before = ExpGolomb_Parser::Position(&r);
    d.result = p.ReadResidualBlockCavlc(&r, nC, max_coeff, kind, d.out, positions, scale);
    d.consumed = ExpGolomb_Parser::Position(&r) - before;
    return d;
}

const uint8_t* PositionsFor(int kind, int max_coeff) {
    if (kind == kCavlcBlockChromaDc) return kChromaDcPos;
    return max_coeff == 15 ? kZigzag4x4 + 1 : kZigzag4x4;
}

// Scale 64 makes (level * 64 + 32) >> 6 the level itself.
const int32_t* UnitScale() {
    static int32_t s[64];
    for (int32_t& v : s) v = 64;
    return s;
}

// Coefficients in coding order, as they must appear in out (kSentinel where nothing is
// written).
void ExpectBlock(const Decoded& d, const std::vector<int32_t>& coeffs, int kind, int max_coeff,
                 const std::string& what) {
    const uint8_t* pos = PositionsFor(kind, max_coeff);
    int16_t expected[64];
    for (int16_t& v : expected) v = kSentinel;
    for (size_t k = 0; k < coeffs.size(); ++k)
        if (coeffs[k]) expected[pos[k]] = int16_t(coeffs[k]);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(d.out[i], expected[i]) << what << " out[" << i << "]";
}

// Hand-worked blocks: the bits, the coefficients they code (coding order) and the length.
TEST(CavlcResidualBlock, HandWorkedBlocks) {
    CAVLC_Parser p;
    struct Case {
        const char* what;
        const char* bits;
        int nC;
        std::vector<int32_t> coeffs;
        // clang-format off
    } cases[] = {
        // The textbook block 0 3 -1 0 / 0 -1 1 0 / 1 0 0 0 / 0 0 0 0: coeff_token (3, 5),
        // signs 011, levels 1 and 3, total_zeros 3, runs 1 0 0 1.
        {"textbook", "0000100 011 1 0010 111 10 1 1 01", 0, {0, 3, 0, 1, -1, -1, 0, 1}},
        // level_prefix 14 with suffixLength 0: a 4-bit suffix.
        {"prefix 14", "000101 00000000000000 1 0000 1", 0, {9}},
        {"prefix 14 negative", "000101 00000000000000 1 0001 1", 0, {-9}},
        // level_prefix 15 with suffixLength 0: a 12-bit suffix after levelCode 30.
        {"prefix 15", "000101 000000000000000 1 000000000110 1", 0, {20}},
        // level_prefix 16: a 13-bit suffix and levelCode + 4096.
        {"prefix 16", "000101 0000000000000000 1 0000001000110 1", 0, {2100}},
        // suffixLength steps 0 -> 2 -> 3 -> 4 -> 5 -> 6 and stays at 6.
        {"suffixLength to 6",
         "0000000001011 00001 0001 00 0001 000 0001 0000 0001 00000 0001 000110 0001 000111 000001", 0,
         {-100, 100, 49, 25, 13, 7, 4}},
        // zerosLeft 14: run_before 14 is 0000000001 after 000.
        {"run_before 14", "001 00 000000 00000000001", 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // nC >= 8: the 6-bit code 000100 is TotalCoeff 2, no trailing ones.
        {"nC 8 fixed length", "000100 1 11 110 0", 8, {-1, 0, 2}},
        // No coefficient: only the coeff_token.
        {"empty", "1", 0, {}},
        {"empty nC 8", "000011", 8, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto bytes = BitsFromString(c.bits);
        int64_t length = 0;
        for (const char* s = c.bits; *s; ++s) length += (*s == '0' || *s == '1');
        int total = 0;
        for (int32_t v : c.coeffs) total += v != 0;
        Decoded d = Decode(p, bytes, c.nC, 16, kCavlcBlockIntra16x16Dc, kZigzag4x4, nullptr);
        EXPECT_EQ(d.result, total) << c.what;
        EXPECT_EQ(d.consumed, length) << c.what;
        ExpectBlock(d, c.coeffs, kCavlcBlockIntra16x16Dc, 16, c.what);

        // The test encoder writes the same bits.
        std::vector<int32_t> block(16, 0);
        for (size_t k = 0; k < c.coeffs.size(); ++k) block[k] = c.coeffs[k];
        CountingWriter w;
        PutResidualBlock(w, block.data(), 16, c.nC);
        EXPECT_EQ(w.w.bytes(), bytes) << c.what;
    }
}

// Every level from -600 to 600 at every suffixLength and as the first level after zero to
// three trailing ones, with the levels around it: a level decoded to the wrong value or
// length, or leaving the wrong suffixLength for the level after it, breaks the round
// trip through the test encoder. Levels are listed in the order they are coded.
TEST(CavlcResidualBlock, EveryLevelAtEverySuffixLengthRoundTrips) {
    CAVLC_Parser p;
    struct Case {
        const char* what;
        std::vector<int32_t> before, after;
    };
    // clang-format off
    const Case cases[] = {
        {"first, no trailing one", {}, {3}},
        {"first after one trailing one", {1}, {3}},
        {"first after two trailing ones", {-1, 1}, {3}},
        {"after three trailing ones", {1, 1, -1}, {3}},
        {"suffixLength 1", {2}, {3, -2}},
        {"suffixLength 2", {4}, {5, -2}},
        {"suffixLength 3", {4, 7}, {9, 2}},
        {"suffixLength 4", {4, 7, 13}, {-20, 2}},
        {"suffixLength 5", {4, 7, 13, 25}, {30, -2}},
        {"suffixLength 6", {4, 7, 13, 25, 49}, {70, 2}},
        {"first of more than ten", {}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    };
    // clang-format on
    for (const Case& c : cases)
        for (int32_t v = -600; v <= 600; ++v) {
            if (v == 0) continue;
            std::vector<int32_t> coded = c.before;
            coded.push_back(v);
            coded.insert(coded.end(), c.after.begin(), c.after.end());
            // The first coded level is the highest frequency.
            std::vector<int32_t> block(16, 0);
            for (size_t k = 0; k < coded.size(); ++k) block[coded.size() - 1 - k] = coded[k];
            CountingWriter w;
            PutResidualBlock(w, block.data(), 16, 0);
            const int64_t bits = w.bits;
            w.Put(16, 0xA5C3);  // whatever follows
            const std::string what = std::string(c.what) + " level " + std::to_string(v);
            Decoded d = Decode(p, w.w.bytes(), 0, 16, kCavlcBlockIntra16x16Dc, kZigzag4x4, nullptr);
            ASSERT_EQ(d.result, int(coded.size())) << what;
            ASSERT_EQ(d.consumed, bits) << what;
            ExpectBlock(d, block, kCavlcBlockIntra16x16Dc, 16, what);
        }
}

TEST(CavlcResidualBlock, ChromaDcUsesItsOwnTables) {
    CAVLC_Parser p;
    // Three coefficients of four: one trailing one, total_zeros 1 from Table 9-9 (a),
    // run_before 0 with zerosLeft 1. nC is ignored.
    std::vector<int32_t> coeffs = {-1, 0, 3, -1};
    CountingWriter w;
    PutResidualBlock(w, coeffs.data(), 4, -1);
    Decoded d = Decode(p, w.w.bytes(), 5, 4, kCavlcBlockChromaDc, kChromaDcPos, nullptr);
    EXPECT_EQ(d.result, 3);
    EXPECT_EQ(d.consumed, w.bits);
    ExpectBlock(d, coeffs, kCavlcBlockChromaDc, 4, "chroma DC");

    // Four coefficients: no total_zeros is read.
    std::vector<int32_t> full = {5, -1, 1, 1};
    CountingWriter f;
    PutResidualBlock(f, full.data(), 4, -1);
    f.PutString("1111111");  // would read as total_zeros if the decoder looked for it
    d = Decode(p, f.w.bytes(), 0, 4, kCavlcBlockChromaDc, kChromaDcPos, nullptr);
    EXPECT_EQ(d.result, 4);
    EXPECT_EQ(d.consumed, f.bits - 7);
    ExpectBlock(d, full, kCavlcBlockChromaDc, 4, "chroma DC full");
}

// Random blocks through the test encoder and back, for every nC class, every kind and
// maxNumCoeff, at every bit alignment of the reader's cache.
TEST(CavlcResidualBlock, RandomBlocksRoundTrip) {
    CAVLC_Parser p;
    std::mt19937 rng(12345);
    struct Shape {
        int kind;
        int max_coeff;
        // clang-format off
    } shapes[] = {{kCavlcBlockScaled, 16}, {kCavlcBlockScaled, 15}, {kCavlcBlockIntra16x16Dc, 16},
                  {kCavlcBlockChromaDc, 4}};
    // clang-format on
    const int ncs[] = {0, 1, 2, 3, 4, 7, 8, 16, 17};
    for (const Shape& shape : shapes)
        for (int nc : ncs) {
            if (shape.kind == kCavlcBlockChromaDc && nc != 0) continue;
            for (int iter = 0; iter < 400; ++iter) {
                std::vector<int32_t> coeffs(size_t(shape.max_coeff), 0);
                int density = int(rng() % 101);
                int magnitude = int(rng() % 4);  // small, medium, large, escape
                for (int32_t& c : coeffs) {
                    if (int(rng() % 100) >= density) continue;
                    int32_t m = magnitude == 0   ? 1 + int32_t(rng() % 2)
                                : magnitude == 1 ? 1 + int32_t(rng() % 20)
                                : magnitude == 2 ? 1 + int32_t(rng() % 3000)
                                                 : 1 + int32_t(rng() % 32767);
                    c = (rng() & 1) ? -m : m;
                }
                if (iter == 0) coeffs.assign(coeffs.size(), 0);
                if (iter == 1) coeffs.back() = -32768;
                int skip = int(rng() % 32);
                CountingWriter w;
                for (int i = 0; i < skip; ++i) w.Put(1, rng() & 1);
                PutResidualBlock(w, coeffs.data(), shape.max_coeff,
                                 shape.kind == kCavlcBlockChromaDc ? -1 : nc);
                int64_t block_bits = w.bits - skip;
                for (int i = 0; i < 16; ++i) w.Put(1, rng() & 1);  // whatever follows

                Decoded d = Decode(p, w.w.bytes(), nc, shape.max_coeff, shape.kind,
                                   PositionsFor(shape.kind, shape.max_coeff), UnitScale(), skip);
                int total = 0;
                for (int32_t c : coeffs) total += c != 0;
                std::string what = "kind " + std::to_string(shape.kind) + " max " +
                                   std::to_string(shape.max_coeff) + " nC " + std::to_string(nc) +
                                   " iter " + std::to_string(iter);
                ASSERT_EQ(d.result, total) << what;
                ASSERT_EQ(d.consumed, block_bits) << what;
                ExpectBlock(d, coeffs, shape.kind, shape.max_coeff, what);
            }
        }
}

// The dequantised write equals the standard's scaling of a 4x4 or 8x8 coefficient,
// rounding for small qP and arithmetic shifts of negative levels included.
TEST(CavlcResidualBlock, DequantisationMatchesTheStandardsScaling) {
    CAVLC_Parser p;
    const int32_t levels[] = {1, -1, 2, -3, 7, -100, 2047, -2048};
    // LevelScale values weightScale x normAdjust: flat 16 and odd weights, so that the
    // rounding offsets of small qP matter.
    const int32_t level_scale_4x4[] = {16 * 10, 16 * 13, 17 * 13, 255 * 29, 3 * 11};
    const int32_t level_scale_8x8[] = {16 * 20, 16 * 24, 17 * 19, 255 * 32, 3 * 21};
    for (int qp = 0; qp < 52; ++qp)
        for (int32_t level : levels)
            for (int s = 0; s < 5; ++s) {
                std::vector<int32_t> coeffs(16, 0);
                coeffs[0] = level;
                CountingWriter w;
                PutResidualBlock(w, coeffs.data(), 16, 0);

                const int32_t ls4 = level_scale_4x4[s], ls8 = level_scale_8x8[s];
                int32_t row4[16], row8[64];
                for (int32_t& v : row4) v = ls4 << (qp / 6 + 2);
                for (int32_t& v : row8) v = ls8 << (qp / 6);
                int64_t want4 = qp >= 24 ? (int64_t(level) * ls4) * (1 << (qp / 6 - 4))
                                         : (int64_t(level) * ls4 + (1 << (3 - qp / 6))) >> (4 - qp / 6);
                int64_t want8 = qp >= 36 ? (int64_t(level) * ls8) * (1 << (qp / 6 - 6))
                                         : (int64_t(level) * ls8 + (1 << (5 - qp / 6))) >> (6 - qp / 6);

                Decoded d4 = Decode(p, w.w.bytes(), 0, 16, kCavlcBlockScaled, kZigzag4x4, row4);
                Decoded d8 = Decode(p, w.w.bytes(), 0, 16, kCavlcBlockScaled, kZigzag4x4, row8);
                ASSERT_EQ(d4.result, 1);
                // Values beyond 16 bits (only damaged streams make them) keep their low 16
                // bits, as long as the 32-bit product does not wrap.
                int64_t product = int64_t(level) * row4[0];
                if (product == int32_t(product)) {
                    EXPECT_EQ(d4.out[0], int16_t(want4)) << "4x4 qP " << qp << " level " << level << " scale " << ls4;
                }
                EXPECT_EQ(d8.out[0], int16_t(want8)) << "8x8 qP " << qp << " level " << level << " scale " << ls8;
            }
}

TEST(CavlcResidualBlock, ScaleIsIndexedByOutputPosition) {
    CAVLC_Parser p;
    // Coefficients at coding positions 1 and 2 land at out[4] and out[1] of the zig-zag
    // scan and are scaled by scale[4] and scale[1].
    std::vector<int32_t> coeffs(16, 0);
    coeffs[1] = 3;
    coeffs[2] = -2;
    CountingWriter w;
    PutResidualBlock(w, coeffs.data(), 16, 0);
    int32_t scale[16];
    for (int i = 0; i < 16; ++i) scale[i] = 64 * (i + 1);
    Decoded d = Decode(p, w.w.bytes(), 0, 16, kCavlcBlockScaled, kZigzag4x4, scale);
    ASSERT_EQ(d.result, 2);
    EXPECT_EQ(d.out[4], 3 * 5);
    EXPECT_EQ(d.out[1], -2 * 2);
    EXPECT_EQ(d.out[0], kSentinel);
}

// Damaged blocks: defined failure, the reader where the block began, nothing written.
TEST(CavlcResidualBlock, DamagedBlocksFailWithoutSideEffects) {
    CAVLC_Parser p;
    auto level_bits = [](int32_t level) {  // the first level of a block with no trailing ones
        CountingWriter w;
        int32_t level_code = (level > 0 ? 2 * level - 2 : -2 * level - 1) - 2;
        PutLevelCode(w, level_code, 0);
        return w;
    };
    struct Case {
        const char* what;
        std::string bits;
        int nC;
        int max_coeff;
        int kind;
        // clang-format off
    } cases[] = {
        {"coeff_token 000010 (nC >= 8)", "000010", 8, 16, 0},
        {"coeff_token 000111 (nC >= 8)", "000111", 8, 16, 0},
        {"coeff_token sixteen zeros", "0000000000000000 1", 0, 16, 0},
        {"TotalCoeff 16 in an AC block", "0000000000000100 0000 1111", 0, 15, 0},
        {"TotalCoeff 16 in an AC block, nC >= 8", "111100 0000 1111", 8, 15, 0},
        {"total_zeros nine zero bits", "000101 1 000000000 1", 0, 16, 0},
        {"total_zeros 15 behind one coefficient of 15", "000101 1 000000001", 0, 15, 0},
        {"run_before 14 with zerosLeft 7", "001 00 0011 00000000001", 0, 16, 0},
        {"run_before with eight zeros after 000", "001 00 0000 00 000 00000000 1", 0, 16, 0},
        {"level_prefix 20", "000101 00000000000000000000 1 0000000000000000", 0, 16, 0},
        {"level_prefix past the end", "000000", 8, 16, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto bytes = BitsFromString(c.bits);
        Decoded d = Decode(p, bytes, c.nC, c.max_coeff, c.kind, PositionsFor(c.kind, c.max_coeff),
                           UnitScale());
        EXPECT_EQ(d.result, kCavlcDamagedBlock) << c.what;
        EXPECT_EQ(d.consumed, 0) << c.what;
        for (int16_t v : d.out) ASSERT_EQ(v, kSentinel) << c.what;
    }

    // Levels at the 8-bit limits decode; one beyond fails.
    struct Limit {
        int32_t level;
        bool ok;
    } limits[] = {{32767, true}, {-32768, true}, {32768, false}, {-32769, false}};
    for (const Limit& l : limits) {
        CountingWriter w;
        w.PutString("000101");  // TotalCoeff 1, TrailingOnes 0
        CountingWriter lv = level_bits(l.level);
        std::vector<uint8_t> lb = lv.w.bytes();
        for (int64_t i = 0; i < lv.bits; ++i) w.Put(1, (lb[size_t(i / 8)] >> (7 - i % 8)) & 1);
        w.PutString("1");  // total_zeros 0
        Decoded d = Decode(p, w.w.bytes(), 0, 16, kCavlcBlockIntra16x16Dc, kZigzag4x4, nullptr);
        if (l.ok) {
            EXPECT_EQ(d.result, 1) << l.level;
            EXPECT_EQ(d.out[0], int16_t(l.level)) << l.level;
            EXPECT_EQ(d.consumed, w.bits) << l.level;
        } else {
            EXPECT_EQ(d.result, kCavlcDamagedBlock) << l.level;
            EXPECT_EQ(d.consumed, 0) << l.level;
        }
    }
}

// Arbitrary bytes: the decoder stops, answers a count within the block or the failure,
// writes only where the positions point, and leaves the reader within reach of the data.
TEST(CavlcResidualBlock, ArbitraryBytesStayInsideTheBlock) {
    CAVLC_Parser p;
    std::mt19937 rng(777);
    const int16_t guard = 0x5555;
    for (int iter = 0; iter < 20000; ++iter) {
        std::vector<uint8_t> bytes(size_t(rng() % 12));
        int zero_bias = int(rng() % 3);
        for (uint8_t& b : bytes) {
            b = uint8_t(rng());
            for (int k = 0; k < zero_bias; ++k) b &= uint8_t(rng());  // long zero runs
        }
        int kind = int(rng() % 3);
        int max_coeff = kind == kCavlcBlockChromaDc ? 4 : (kind == kCavlcBlockScaled && (rng() & 1)) ? 15
                                                                                                     : 16;
        int nc = int(rng() % 17);
        int16_t out[80];
        for (int16_t& v : out) v = guard;
        StreamReader r = ReaderOver(bytes);
        const uint8_t* pos = PositionsFor(kind, max_coeff);
        int n = p.ReadResidualBlockCavlc(&r, nc, max_coeff, kind, out + 8, pos, UnitScale());
        ASSERT_TRUE(n == kCavlcDamagedBlock || (n >= 0 && n <= max_coeff)) << n;
        int written = 0;
        for (int i = 0; i < 80; ++i) {
            if (out[i] == guard) continue;
            ++written;
            bool allowed = false;
            for (int k = 0; k < max_coeff; ++k) allowed |= (i - 8 == pos[k]);
            ASSERT_TRUE(allowed) << "write at " << i - 8;
        }
        ASSERT_LE(written, n < 0 ? 0 : n);
        // One block is at most a few hundred bits; past the end the reader sees zeros.
        ASSERT_LE(ExpGolomb_Parser::Position(&r), 8 * int64_t(bytes.size()) + 600);
    }
}

}  // namespace

namespace {

// A run of blocks read one after another from one window (as a macroblock reads them),
// empty blocks of every nC among them, over a buffer that ends with the last block: each
// block decodes as coded and the window ends exactly behind the run. The buffer then
// ends with a block cut short: the reads stay within the data and the cut block fails.
TEST(CavlcResidualBlock, BlockRunsFromOneWindow) {
    CAVLC_Parser p;
    std::mt19937 rng(2024);
    for (int run = 0; run < 300; ++run) {
        struct Block {
            int kind, max_coeff, nc;
            std::vector<int32_t> coeffs;
        };
        std::vector<Block> blocks;
        CountingWriter w;
        const int count = 1 + int(rng() % 40);
        for (int i = 0; i < count; ++i) {
            Block b;
            const int shape = int(rng() % 4);
            b.kind = shape == 3 ? kCavlcBlockChromaDc : shape == 2 ? kCavlcBlockIntra16x16Dc
                                                                   : kCavlcBlockScaled;
            b.max_coeff = shape == 3 ? 4 : shape == 1 ? 15
                                                      : 16;
            b.nc = b.kind == kCavlcBlockChromaDc ? 0 : int(rng() % 18);
            b.coeffs.assign(size_t(b.max_coeff), 0);
            if (rng() % 3) {  // two blocks in three empty
                for (int32_t& c : b.coeffs)
                    if (rng() % 4 == 0) c = (rng() & 1) ? -1 - int32_t(rng() % 40) : 1 + int32_t(rng() % 3);
            }
            PutResidualBlock(w, b.coeffs.data(), b.max_coeff, b.kind == kCavlcBlockChromaDc ? -1 : b.nc);
            blocks.push_back(std::move(b));
        }
        const int64_t bits = w.bits;
        std::vector<uint8_t> bytes = w.w.bytes();
        StreamReader r = ReaderOver(bytes);
        CavlcBitWindow win;
        OpenBitWindow(r, &win);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const Block& b = blocks[i];
            Decoded d;
            for (int16_t& v : d.out) v = kSentinel;
            const uint8_t* pos = PositionsFor(b.kind, b.max_coeff);
            int n = b.kind == kCavlcBlockChromaDc       ? p.ReadBlock<kCavlcBlockChromaDc>(&win, b.nc, 4, d.out, pos, UnitScale())
                    : b.kind == kCavlcBlockIntra16x16Dc ? p.ReadBlock<kCavlcBlockIntra16x16Dc>(&win, b.nc, 16, d.out, pos, nullptr)
                                                        : p.ReadBlock<kCavlcBlockScaled>(&win, b.nc, b.max_coeff, d.out, pos, UnitScale());
            int total = 0;
            for (int32_t c : b.coeffs) total += c != 0;
            const std::string what = "run " + std::to_string(run) + " block " + std::to_string(i);
            ASSERT_EQ(n, total) << what;
            d.result = n;
            ExpectBlock(d, b.coeffs, b.kind, b.max_coeff, what);
        }
        StreamReader end = r;
        CloseBitWindow(win, &end);
        ASSERT_EQ(ExpGolomb_Parser::Position(&end), bits) << run;

        // Cut the last block short: a failure or a count, never a read past the data
        // (the sanitizer trees check the loads), and the window no further than the
        // zeros a block can take.
        if (bytes.size() < 2) continue;
        std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
        StreamReader rc = ReaderOver(cut);
        CavlcBitWindow wc;
        OpenBitWindow(rc, &wc);
        int16_t out[64];
        for (const Block& b : blocks) {
            const uint8_t* pos = PositionsFor(b.kind, b.max_coeff);
            const int n = b.kind == kCavlcBlockChromaDc ? p.ReadBlock<kCavlcBlockChromaDc>(&wc, b.nc, 4, out, pos, UnitScale())
                                                        : p.ReadBlock<kCavlcBlockScaled>(&wc, b.nc, b.max_coeff, out, pos, UnitScale());
            if (n < 0) break;
        }
        CloseBitWindow(wc, &rc);
        ASSERT_LE(ExpGolomb_Parser::Position(&rc), bits + 40 * 600);
    }
}

// A macroblock's blocks read as one run: each block's nC comes from the counts the run
// itself writes, so the encoder below predicts it from a cache of its own. Runs of
// luma 4x4 blocks and of chroma AC blocks, every block present or missing at random;
// then the same run with one block's coeff_token damaged.
TEST(CavlcResidualBlock, BlockRunReadsAMacroblocksBlocksAndStopsAtADamagedOne) {
    CAVLC_Parser p;
    std::mt19937 rng(77);
    for (int trial = 0; trial < 200; ++trial) {
        const bool chroma = trial % 2 == 1;
        const int max_coeff = chroma ? 15 : 16;
        // Neighbour counts left of and above the macroblock: 0..16, or 64 (none).
        uint8_t cache[48];
        for (uint8_t& c : cache) c = rng() % 5 == 0 ? 64 : uint8_t(rng() % 17);
        uint8_t enc_cache[48];
        std::memcpy(enc_cache, cache, 48);
        const uint32_t first = chroma ? 16 : 0;
        uint32_t blocks = 0;
        for (uint32_t k = first; k < first + (chroma ? 8u : 16u); ++k)
            if (rng() % 4) blocks |= 1u << k;
        for (uint32_t k = first; k < first + (chroma ? 8u : 16u); ++k)
            if (!(blocks >> k & 1)) cache[BlockCachePos[k]] = enc_cache[BlockCachePos[k]] = 0;

        // The encoded run, and the bit where each block starts.
        std::vector<std::vector<int32_t>> coeffs(24);
        std::vector<int64_t> starts(24, -1);
        CountingWriter w;
        uint32_t expect_coded = 0;
        for (uint32_t k = 0; k < 24; ++k) {
            if (!(blocks >> k & 1)) continue;
            coeffs[k].assign(size_t(max_coeff), 0);
            int total = 0;
            if (rng() % 3)
                for (int32_t& c : coeffs[k])
                    if (rng() % 3 == 0) {
                        c = (rng() & 1) ? -1 - int32_t(rng() % 30) : 1 + int32_t(rng() % 3);
                        ++total;
                    }
            starts[k] = w.bits;
            PutResidualBlock(w, coeffs[k].data(), max_coeff, TotalCoeffPredictor(enc_cache, int32_t(k)));
            enc_cache[BlockCachePos[k]] = uint8_t(total);
            if (total) expect_coded |= 1u << k;
        }
        const int64_t end_bits = w.bits;
        w.Put(16, 0);  // room after the run
        const std::vector<uint8_t> bytes = w.w.bytes();

        int16_t out[24][16];
        for (auto& row : out)
            for (int16_t& v : row) v = kSentinel;
        int16_t(*out_ptr)[16] = out;
        const CavlcBlockRun run{blocks, max_coeff, out_ptr, ~0u, PositionsFor(kCavlcBlockScaled, max_coeff), 0, {UnitScale(), UnitScale()}};
        StreamReader r = ReaderOver(bytes);
        CavlcBitWindow win;
        OpenBitWindow(r, &win);
        const std::string what = "trial " + std::to_string(trial);
        ASSERT_EQ(p.ReadBlockRun(&win, run, cache), int32_t(expect_coded)) << what;
        CloseBitWindow(win, &r);
        EXPECT_EQ(ExpGolomb_Parser::Position(&r), end_bits) << what;
        for (uint32_t k = 0; k < 24; ++k) {
            if (!(blocks >> k & 1)) continue;
            Decoded d;
            std::memcpy(d.out, out[k], sizeof(out[k]));
            for (int i = 16; i < 64; ++i) d.out[i] = kSentinel;
            int total = 0;
            for (int32_t c : coeffs[k]) total += c != 0;
            d.result = total;
            ExpectBlock(d, coeffs[k], kCavlcBlockScaled, max_coeff, what + " block " + std::to_string(k));
            EXPECT_EQ(cache[BlockCachePos[k]], total) << what << " block " << k;
        }

        // Sixteen zero bits are no coeff_token of any nC: the run stops at that block,
        // the window where it begins, the blocks before it decoded.
        if (blocks == 0) continue;
        std::vector<uint32_t> present;
        for (uint32_t k = 0; k < 24; ++k)
            if (blocks >> k & 1) present.push_back(k);
        const uint32_t bad = present[rng() % present.size()];
        CountingWriter d;
        StreamReader whole = ReaderOver(bytes);
        for (int64_t b = 0; b < starts[bad]; ++b) d.Put(1, ExpGolomb_Parser::ReadBits(1, &whole));
        d.Put(16, 0);
        d.Put(16, 0);
        const std::vector<uint8_t> damaged = d.w.bytes();
        StreamReader rd = ReaderOver(damaged);
        CavlcBitWindow wd;
        OpenBitWindow(rd, &wd);
        ASSERT_EQ(p.ReadBlockRun(&wd, run, cache), kCavlcDamagedBlock) << what;
        CloseBitWindow(wd, &rd);
        EXPECT_EQ(ExpGolomb_Parser::Position(&rd), starts[bad]) << what;
    }
}

}  // namespace
