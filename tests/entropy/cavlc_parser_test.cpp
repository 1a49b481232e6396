#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entropy/cavlc_parser.h"
#include "entropy/cavlc_tables.h"
#include "tests/entropy/cavlc_test_encoder.h"

namespace {

using namespace cavlc_test;

TEST(CavlcParser, CodedBlockPatternThroughMeV) {
    struct Case {
        uint32_t code_num;
        uint32_t chroma_row;
        uint32_t intra, inter;
        // clang-format off
    } cases[] = {
        {0, 1, 47, 0},   {1, 1, 31, 16}, {3, 1, 0, 2},   {12, 1, 39, 47}, {29, 1, 1, 43},
        {47, 1, 41, 41}, {0, 0, 15, 0},  {1, 0, 0, 1},   {15, 0, 9, 9},
        {0, 2, 47, 0},  // any non-zero chroma row reads as 4:2:0
        {48, 1, kCavlcBadCbp, kCavlcBadCbp},  {16, 0, kCavlcBadCbp, kCavlcBadCbp},
        {1000, 1, kCavlcBadCbp, kCavlcBadCbp}, {65534, 1, kCavlcBadCbp, kCavlcBadCbp},
    };
    // clang-format on
    for (const Case& c : cases) {
        BitWriter w;
        w.Ue(c.code_num).Ue(c.code_num).Ue(5);
        auto bytes = w.bytes();
        StreamReader r = ReaderOver(bytes);
        EXPECT_EQ(CAVLC_Parser::ReadCbpIntraMe(&r, c.chroma_row), c.intra) << c.code_num;
        EXPECT_EQ(CAVLC_Parser::ReadCbpInterMe(&r, c.chroma_row), c.inter) << c.code_num;
        EXPECT_EQ(ExpGolomb_Parser::ReadUe(&r), 5u) << c.code_num;  // the codes were consumed
    }
    // A codeNum with more than 16 leading zeros (damaged) is refused too.
    std::vector<uint8_t> zeros(8, 0);
    StreamReader r = ReaderOver(zeros);
    EXPECT_EQ(CAVLC_Parser::ReadCbpInterMe(&r, 1), kCavlcBadCbp);
}

TEST(CavlcParser, IntraPredictionModePair) {
    auto bytes = BitsFromString("1 0101 0000 1 0111");
    StreamReader r = ReaderOver(bytes);
    EXPECT_EQ(CAVLC_Parser::ReadIntraPredModeCavlc(&r), -1);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), 1);
    EXPECT_EQ(CAVLC_Parser::ReadIntraPredModeCavlc(&r), 5);
    EXPECT_EQ(CAVLC_Parser::ReadIntraPredModeCavlc(&r), 0);
    EXPECT_EQ(CAVLC_Parser::ReadIntraPredModeCavlc(&r), -1);
    EXPECT_EQ(CAVLC_Parser::ReadIntraPredModeCavlc(&r), 7);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), 14);
}

TEST(CavlcParser, EndOfSliceOnlyOnceEveryByteIsLoaded) {
    // Six bytes, the stop bit in the last: the cache holds 0x80000000 only after the last
    // two bytes have been loaded.
    std::vector<uint8_t> bytes = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x80};
    StreamReader r = ReaderOver(bytes);
    int ends = 0;
    for (int bit = 0; bit < 40; ++bit) {
        ends += CAVLC_Parser::IsEndOfSliceCavlc(&r);
        ExpGolomb_Parser::ReadBit(&r);
    }
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(CAVLC_Parser::IsEndOfSliceCavlc(&r), 1);  // 40 bits read: only 1000 0000 left

    // Only the stop bit left but bytes not yet loaded: not the end. Four zero bytes after
    // the stop bit byte keep the cache at 0x80000000 while they are still unloaded.
    std::vector<uint8_t> padded = {0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
    StreamReader p = ReaderOver(padded);
    EXPECT_EQ(p.cache, 0x80000000u);
    EXPECT_EQ(CAVLC_Parser::IsEndOfSliceCavlc(&p), 0);

    // Short RBSP: all bytes are in the cache at once.
    std::vector<uint8_t> one = {0x80};
    StreamReader s = ReaderOver(one);
    EXPECT_EQ(CAVLC_Parser::IsEndOfSliceCavlc(&s), 1);
    std::vector<uint8_t> more = {0xC0};
    StreamReader m = ReaderOver(more);
    EXPECT_EQ(CAVLC_Parser::IsEndOfSliceCavlc(&m), 0);
}

}  // namespace
