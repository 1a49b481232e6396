/*
 * Writes bit patterns as text, packs them into bytes and checks what ExpGolomb_Parser reads from
 * them: the value, the position afterwards and whether the reader ran past its end. UeCode
 * produces the codes, Bits packs them and Reader sets up a StreamReader over the result. The
 * parser's functions keep all progress in that StreamReader, so a test that reads the same bits in
 * a second way takes a fresh reader or restores a saved state.
 */
#include "common/stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packs a string of '0'/'1' characters into bytes, zero-filled at the end.
std::vector<uint8_t> Bits(const std::string& s) {
    // The size is rounded up to whole bytes, and the first character becomes the top bit of the
    // first byte: "011" gives the single byte 0x60.
    std::vector<uint8_t> out((s.size() + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

// The start and length must be set before InitReader. The reader points into b without owning it,
// so the vector has to outlive the reader; the tests keep it in a named variable for this reason.
StreamReader Reader(const std::vector<uint8_t>& b) {
    StreamReader r;
    r.start = b.data();
    r.length = uint32_t(b.size());
    ExpGolomb_Parser::InitReader(&r);
    return r;
}

std::string UeCode(uint32_t v) {
    // The code is v + 1 in binary, preceded by one zero for each bit after its leading 1. For v =
    // 4 that is 101 with two zeros in front, 00101. The sum is taken in 64 bits so that the
    // largest v does not wrap to 0.
    uint64_t x = uint64_t(v) + 1;
    int bits = 0;
    while ((x >> bits) > 1) ++bits;
    std::string s(bits, '0');
    for (int i = bits; i >= 0; --i) s += ((x >> i) & 1) ? '1' : '0';
    return s;
}

TEST(StreamReader, ExpGolombCases) {
    struct Case {
        const char* bits;
        uint32_t ue;
        int32_t se;
        int consumed;
        // clang-format off
    } cases[] = {
        {"1", 0, 0, 1},     {"010", 1, 1, 3},   {"011", 2, -1, 3},
        {"00101", 4, -2, 5}, {"0001000", 7, 4, 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto b = Bits(c.bits);
        StreamReader r = Reader(b);
        EXPECT_EQ(ExpGolomb_Parser::ReadUe(&r), c.ue) << c.bits;
        EXPECT_EQ(ExpGolomb_Parser::Position(&r), c.consumed) << c.bits;
        // The same bits read as signed: odd codes are positive and even ones negative or zero, so
        // 7 gives 4 and 4 gives -2.
        StreamReader s = Reader(b);
        EXPECT_EQ(ExpGolomb_Parser::ReadSe(&s), c.se) << c.bits;
        EXPECT_FALSE(ExpGolomb_Parser::Overrun(&r));
    }
}

// Every code length from 0 to 16 leading zeros through ReadUe, and 16 to 31 through
// ReadUeLong, at every starting alignment of the cache.
TEST(StreamReader, LongCodesAtEveryAlignment) {
    for (int zeros = 0; zeros <= 31; ++zeros) {
        // The smallest value with this many leading zeros is 2^zeros - 1, and the remainder added
        // stays below 2^zeros, so the length cannot change. For three zeros it is 7 + 2 = 9, coded
        // 0001010.
        uint32_t v = zeros == 0 ? 0 : uint32_t((uint64_t(1) << zeros) - 1 + 0x5A5A5A5Au % (uint64_t(1) << zeros));
        for (int pre = 0; pre < 24; ++pre) {
            std::string s(pre, '1');
            // The closing 1 is read back after the code, which shows that the read stopped exactly
            // at its end.
            s += UeCode(v) + "1";
            auto b = Bits(s);
            StreamReader r = Reader(b);
            for (int i = 0; i < pre; ++i) ExpGolomb_Parser::ReadBit(&r);
            uint32_t got;
            // Sixteen zero bits ahead mean a code of 16 or more leading zeros, which goes to
            // ReadUeLong.
            if (ExpGolomb_Parser::PeekBits(&r, 16) == 0)
                got = ExpGolomb_Parser::ReadUeLong(&r);
            else
                got = ExpGolomb_Parser::ReadUe(&r);
            // A code of exactly 16 leading zeros took the long path above, so ReadUe gets it here
            // from a fresh reader: both functions must handle that length.
            if (zeros <= 16) {
                StreamReader q = Reader(b);
                for (int i = 0; i < pre; ++i) ExpGolomb_Parser::ReadBit(&q);
                EXPECT_EQ(ExpGolomb_Parser::ReadUe(&q), v) << zeros << " " << pre;
            }
            EXPECT_EQ(got, v) << zeros << " " << pre;
            EXPECT_EQ(ExpGolomb_Parser::ReadBit(&r), 1u);
            EXPECT_FALSE(ExpGolomb_Parser::Overrun(&r));
        }
    }
}

// se(v) over its whole range, short codes and codes of 16 to 31 leading zeros, at
// several alignments: the order-count deltas and offsets reach beyond 2^16.
TEST(StreamReader, SignedCodesOverTheWholeRange) {
    const int32_t values[] = {0, 1, -1, 32767, -32768, 65536, -65536, 1 << 20, -(1 << 28), 2147483647, -2147483647};
    for (int32_t v : values) {
        // Positive v maps to 2v - 1 and the others to -2v, so 1 gives 1 and -1 gives 2. The
        // product needs 64 bits: -2147483647 gives 4294967294, the largest code used, with 31
        // leading zeros.
        const uint32_t code = v > 0 ? uint32_t(2 * int64_t(v) - 1) : uint32_t(-2 * int64_t(v));
        for (int pre = 0; pre < 24; pre += 5) {
            std::string s(pre, '1');
            s += UeCode(code) + "1";
            auto b = Bits(s);
            StreamReader r = Reader(b);
            for (int i = 0; i < pre; ++i) ExpGolomb_Parser::ReadBit(&r);
            EXPECT_EQ(ExpGolomb_Parser::ReadSeLong(&r), v) << pre;
            EXPECT_EQ(ExpGolomb_Parser::ReadBit(&r), 1u);
            EXPECT_FALSE(ExpGolomb_Parser::Overrun(&r));
        }
    }
}

TEST(StreamReader, TooLongCodesFailDefinedly) {
    // With 64 zero bits there is no 1 to end the prefix. Both functions then return all ones and
    // leave the reader in overrun, which is how a caller can tell the failure.
    std::vector<uint8_t> zeros(8, 0);
    StreamReader r = Reader(zeros);
    EXPECT_EQ(ExpGolomb_Parser::ReadUe(&r), 0xFFFFFFFFu);
    EXPECT_TRUE(ExpGolomb_Parser::Overrun(&r));
    StreamReader q = Reader(zeros);
    EXPECT_EQ(ExpGolomb_Parser::ReadUeLong(&q), 0xFFFFFFFFu);
    EXPECT_TRUE(ExpGolomb_Parser::Overrun(&q));
}

TEST(StreamReader, ReadsPastTheEndGiveZerosAndMarkOverrun) {
    // The bytes after the buffer are not zero: none of them may reach the cache.
    std::vector<uint8_t> mem = {0xFF, 0xFF, 0xAB, 0xCD, 0xEF, 0x12};
    StreamReader r;
    r.start = mem.data();
    // Only the first byte belongs to the stream, although the memory goes on.
    r.length = 1;
    ExpGolomb_Parser::InitReader(&r);
    EXPECT_EQ(ExpGolomb_Parser::ReadBits(8, &r), 0xFFu);
    EXPECT_FALSE(ExpGolomb_Parser::Overrun(&r));
    EXPECT_EQ(ExpGolomb_Parser::ReadBits(16, &r), 0u);
    EXPECT_EQ(ExpGolomb_Parser::ReadBits(16, &r), 0u);
    EXPECT_TRUE(ExpGolomb_Parser::Overrun(&r));
}

TEST(StreamReader, TeByteAlignAndMoreRbspData) {
    auto z = Bits("0");
    StreamReader r = Reader(z);
    // With a range of 1, te(v) is a single inverted bit, so 0 reads as 1. With a larger range it
    // is read like ue(v), so 011 gives 2.
    EXPECT_EQ(ExpGolomb_Parser::ReadTe(&r, 1), 1u);
    auto o = Bits("1");
    r = Reader(o);
    EXPECT_EQ(ExpGolomb_Parser::ReadTe(&r, 1), 0u);
    auto t = Bits("011");
    r = Reader(t);
    EXPECT_EQ(ExpGolomb_Parser::ReadTe(&r, 2), 2u);

    // MoreRbspData is 0 when only the stop bit and its trailing zeros remain, as here from the
    // very start.
    std::vector<uint8_t> stop = {0x80};
    r = Reader(stop);
    EXPECT_EQ(ExpGolomb_Parser::MoreRbspData(&r), 0u);
    std::vector<uint8_t> one = {0x40};
    r = Reader(one);
    ExpGolomb_Parser::ReadBit(&r);
    EXPECT_EQ(ExpGolomb_Parser::MoreRbspData(&r), 0u);
    // After seven bits, one more zero lies before the stop bit, so there is still data. Aligning
    // moves to bit 8, where only the stop bit is left, and a second alignment must not move at
    // all.
    std::vector<uint8_t> nine = {0x00, 0x80};
    r = Reader(nine);
    ExpGolomb_Parser::ReadBits(7, &r);
    EXPECT_EQ(ExpGolomb_Parser::MoreRbspData(&r), 1u);
    ExpGolomb_Parser::ByteAlign(&r);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), 8);
    ExpGolomb_Parser::ByteAlign(&r);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), 8);
    EXPECT_EQ(ExpGolomb_Parser::MoreRbspData(&r), 0u);
    EXPECT_EQ(ExpGolomb_Parser::CountLeadingZeros(0), 16u);
}

TEST(StreamReader, ShortCodesSavedStateAndTheExactEnd) {
    std::vector<uint8_t> first = {0x80, 0x00, 0x00, 0x00};
    StreamReader r = Reader(first);
    EXPECT_EQ(ExpGolomb_Parser::ReadUe(&r), 0u);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), 1);

    // ReadUeShort: codes whose 1 bit lies in the next 8 bits, at several alignments.
    for (uint32_t v : {0u, 1u, 2u, 7u, 30u, 100u, 254u}) {
        for (int pre = 0; pre < 20; pre += 3) {
            auto b = Bits(std::string(pre, '0') + UeCode(v) + "1");
            StreamReader q = Reader(b);
            // The leading zeros are consumed first and so do not count towards the code. The first
            // round asks for 0 bits, which must leave the reader where it is. The largest value,
            // 254, has seven leading zeros, so its 1 is the last of the 8 bits allowed.
            ExpGolomb_Parser::ReadBitsLong(uint32_t(pre), &q);
            EXPECT_EQ(ExpGolomb_Parser::ReadUeShort(&q), v) << v << " " << pre;
            EXPECT_EQ(ExpGolomb_Parser::ReadBit(&q), 1u);
        }
    }

    // RestoreState puts every field back.
    auto b = Bits(
        "0001000"
        "011"
        "1");
    StreamReader q = Reader(b);
    StreamReaderState saved;
    ExpGolomb_Parser::SaveState(&q, &saved);
    EXPECT_EQ(ExpGolomb_Parser::ReadUe(&q), 7u);
    // The first code is read again as signed, 4 instead of 7, and the next one must follow it
    // correctly, so the cached bits have to come back along with the position.
    ExpGolomb_Parser::RestoreState(&q, &saved);
    EXPECT_EQ(ExpGolomb_Parser::Position(&q), 0);
    EXPECT_EQ(ExpGolomb_Parser::ReadSe(&q), 4);
    EXPECT_EQ(ExpGolomb_Parser::ReadSe(&q), -1);

    // Consuming exactly every bit is no overrun; one bit more is.
    std::vector<uint8_t> three = {0xAB, 0xCD, 0xEF};
    // The two reads take 16 + 8 = 24 bits, all that three bytes hold.
    StreamReader e = Reader(three);
    EXPECT_EQ(ExpGolomb_Parser::ReadBits(16, &e), 0xABCDu);
    EXPECT_EQ(ExpGolomb_Parser::ReadBits(8, &e), 0xEFu);
    EXPECT_FALSE(ExpGolomb_Parser::Overrun(&e));
    EXPECT_EQ(ExpGolomb_Parser::BitsLeft(&e), 0);
    EXPECT_EQ(ExpGolomb_Parser::MoreRbspData(&e), 0u);
    ExpGolomb_Parser::ReadBit(&e);
    EXPECT_TRUE(ExpGolomb_Parser::Overrun(&e));
}

}  // namespace
