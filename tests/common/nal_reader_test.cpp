/*
 * Checks that AnnexbNALU::NextUnit cuts an Annex B byte stream into units and gives each payload
 * with its emulation-prevention bytes removed. The tests reach the reader through ReadAll, which
 * calls it repeatedly, moving on by the returned byte count until the result is zero or negative.
 * Small hand-written streams pin exact payloads, counts and error results. Generated and corpus
 * streams are instead compared with SplitAnnexB followed by RemoveEmulationPrevention, after
 * trailing zeros are stripped from the reader's payloads.
 */
#include "common/nal_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/corpus.h"
#include "support/paths.h"

namespace {

// One successful NextUnit call. Use payload, not rec.buffer, once ReadAll has returned: the stream
// copy and the reader behind that pointer are locals there.
struct Unit {
    int32_t consumed;
    NaluRecord rec;
    std::vector<uint8_t> payload;
};

// Runs NextUnit over a copy of bytes (with guard bytes after it that must not change).
std::vector<Unit> ReadAll(std::vector<uint8_t> bytes, int32_t* last = nullptr) {
    const size_t n = bytes.size();
    // The guards go in before any pointer is taken, since the insert may reallocate. n keeps the
    // length without them, so the reader is never told that they are available.
    bytes.insert(bytes.end(), {0xA5, 0xA5, 0xA5, 0xA5});
    AnnexbNALU reader;
    std::vector<Unit> out;
    size_t pos = 0;
    int32_t k = 0;
    while (true) {
        NaluRecord rec{};
        rec.buffer = bytes.data() + pos;
        rec.available = uint32_t(n - pos);
        k = reader.NextUnit(&rec);
        if (k <= 0) break;
        // rec.buffer is read after the call, when it gives the payload from the header byte on,
        // without the start code.
        out.push_back({k, rec, std::vector<uint8_t>(rec.buffer, rec.buffer + rec.payload_length)});
        pos += size_t(k);
    }
    EXPECT_EQ(bytes[n], 0xA5);
    EXPECT_EQ(bytes[n + 3], 0xA5);
    // The final result tells a clean end of data (0) from a bad start code (-1).
    if (last) *last = k;
    return out;
}

TEST(AnnexbNALU, ThePartsWorkedExample) {
    std::vector<uint8_t> s = {0x00, 0x00, 0x01, 0x65, 0x88, 0x00, 0x00, 0x03, 0x01,
                              0x00, 0x00, 0x01, 0x41};
    auto units = ReadAll(s);
    ASSERT_EQ(units.size(), 2u);
    // Consumed counts input bytes: 3 of start code plus 65 88 00 00 03 01 make 9, though the
    // payload has only 5 because the 03 is dropped.
    EXPECT_EQ(units[0].consumed, 9);
    // Header 0x65 is 0 11 00101 in binary: forbidden bit 0, nal_ref_idc 3, type 5.
    EXPECT_EQ(units[0].rec.nal_unit_type, 5u);
    EXPECT_EQ(units[0].rec.nal_ref_idc, 3u);
    EXPECT_EQ(units[0].rec.forbidden_zero_bit, 0u);
    EXPECT_EQ(units[0].rec.start_code_length, 3u);
    EXPECT_EQ(units[0].payload, (std::vector<uint8_t>{0x65, 0x88, 0x00, 0x00, 0x01}));
    // The last unit ends with the data and takes every remaining byte.
    EXPECT_EQ(units[1].consumed, 4);
    EXPECT_EQ(units[1].payload, (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(units[1].rec.nal_unit_type, 1u);
    EXPECT_EQ(units[1].rec.nal_ref_idc, 2u);
}

TEST(AnnexbNALU, EmulationPreventionAndUnitEnds) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        std::vector<uint8_t> payload;  // first unit
        // Start code, payload and dropped 03 bytes together; two escapes in a row give 3 + 7 + 2 =
        // 12.
        int32_t consumed;
        // clang-format off
    } cases[] = {
        // The zero count restarts from the byte written in place of a dropped 0x03.
        {"two escapes in a row", {0, 0, 1, 0x06, 0, 0, 3, 0, 0, 3, 1, 0x80},
         {0x06, 0, 0, 0, 0, 1, 0x80}, 12},
        {"escape then a lone zero is kept", {0, 0, 1, 0x06, 0, 0, 3, 0, 3, 0x80},
         {0x06, 0, 0, 0, 3, 0x80}, 10},
        {"escaped zero before a start code", {0, 0, 1, 0x06, 0, 0, 3, 0, 0, 0, 1, 0x41},
         {0x06, 0, 0, 0}, 8},
        // A four-byte start code leaves one zero byte on the unit before it.
        {"access unit delimiter", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x41},
         {0x09, 0xF0, 0}, 7},
        {"escape as the last byte", {0, 0, 1, 0x0C, 0xFF, 0, 0, 3}, {0x0C, 0xFF, 0, 0}, 8},
        {"long leading zero run", {0, 0, 0, 0, 0, 0, 1, 0x67, 0x42}, {0x67, 0x42}, 9},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto units = ReadAll(c.in);
        ASSERT_FALSE(units.empty()) << c.what;
        EXPECT_EQ(units[0].payload, c.payload) << c.what;
        EXPECT_EQ(units[0].consumed, c.consumed) << c.what;
    }
    const uint8_t aud[] = {0x09, 0xF0, 0x00};
    // The zero left by a following four-byte start code is removed separately, by this helper.
    EXPECT_EQ(StripTrailingZeros(aud, 3), 2u);
    const uint8_t one[] = {0x09};
    EXPECT_EQ(StripTrailingZeros(one, 1), 1u);
}

TEST(AnnexbNALU, BadStartCodes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        int32_t result;
        // clang-format off
    } cases[] = {
        {"one zero byte", {0x00, 0x01, 0x65, 0x88}, -1},
        {"no zero byte", {0x65, 0x88, 0x00, 0x00, 0x01, 0x41}, -1},
        {"only zeros", {0x00, 0x00, 0x00}, -1},
        {"start code without header", {0x00, 0x00, 0x01}, -1},
        {"nothing", {}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // 99 is neither expected result, so the check also shows that ReadAll stored one.
        int32_t last = 99;
        auto units = ReadAll(c.in, &last);
        EXPECT_TRUE(units.empty()) << c.what;
        EXPECT_EQ(last, c.result) << c.what;
    }
}

// Escapes, start codes and lone zeros at every offset of the reader's eight-byte words,
// between runs without zero bytes long enough to be moved a word at a time.
TEST(AnnexbNALU, UnitEndsAndEscapesAtEveryWordOffset) {
    const std::vector<uint8_t> patterns[] = {
        {0, 0, 3, 0},
        {0, 0, 3, 1},
        {0, 0, 3, 3, 0, 0, 3},
        {0, 7, 0, 9},
        {0, 0, 0, 3, 0x80},
        {0, 0, 1, 0x41},
        {0, 0, 0, 1, 0x09},
        {0xFF, 0, 0, 3, 0xFF},
    };
    for (size_t pi = 0; pi < std::size(patterns); ++pi) {
        // The pattern starts at byte 4 + lead, so 17 leads take it through every offset modulo 8,
        // each at least twice. Lead and tail bytes are all nonzero, so zeros come only from the
        // pattern and the start codes.
        for (uint32_t lead = 0; lead < 17; ++lead) {
            std::vector<uint8_t> s = {0, 0, 1, 0x65};
            for (uint32_t k = 0; k < lead; ++k) s.push_back(uint8_t(0x11 + k));
            s.insert(s.end(), patterns[pi].begin(), patterns[pi].end());
            for (uint32_t k = 0; k < 19; ++k) s.push_back(uint8_t(0x80 + 3 * k));
            // A closing unit makes the tail end at a start code rather than at the end of the
            // data.
            s.insert(s.end(), {0, 0, 1, 0x41, 0x9A});
            const std::vector<StreamNal> expected = SplitAnnexB(s);
            const std::vector<Unit> got = ReadAll(s);
            ASSERT_EQ(got.size(), expected.size()) << pi << " " << lead;
            size_t pos = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                std::vector<uint8_t> have = got[i].payload;
                have.resize(StripTrailingZeros(have.data(), uint32_t(have.size())));
                EXPECT_EQ(have, RemoveEmulationPrevention(expected[i].ebsp)) << pi << " " << lead << " unit " << i;
                // The splitter's offset is that of the header byte. With lead 0 and pattern 0 0 0
                // 1 09, the first unit consumes 5 bytes, its extra zero included, and the second
                // header lies at 5 + 3 = 8.
                EXPECT_EQ(pos + got[i].rec.start_code_length, expected[i].offset) << pi << " " << lead << " unit " << i;
                pos += size_t(got[i].consumed);
            }
        }
    }
}

// Every corpus stream: the units and their payloads agree with an independent splitter
// followed by clause 7.3.1's emulation-prevention removal.
TEST(AnnexbNALU, CorpusStreamsMatchIndependentSplitter) {
    const char* names[] = {"baseline_cavlc_200x120.264", "high_cabac_hrd_vbr_sar.264",
                           "main_cavlc_hrd_cbr_filler_aud.264", "mvc118_p.264",
                           "fmo3_boxout.264", "ipcm_high_cabac.264"};
    for (const char* name : names) {
        std::vector<uint8_t> bytes = ReadStreamFile(name);
        // An empty read would yield no units on either side and let the comparison pass without
        // testing anything.
        ASSERT_FALSE(bytes.empty()) << name;
        std::vector<StreamNal> expected = SplitAnnexB(bytes);
        int32_t last = 0;
        std::vector<Unit> got = ReadAll(bytes, &last);
        // Zero here means that the whole stream was consumed without a start-code error.
        EXPECT_EQ(last, 0) << name;
        ASSERT_EQ(got.size(), expected.size()) << name;
        for (size_t i = 0; i < got.size(); ++i) {
            std::vector<uint8_t> want = RemoveEmulationPrevention(expected[i].ebsp);
            std::vector<uint8_t> have = got[i].payload;
            have.resize(StripTrailingZeros(have.data(), uint32_t(have.size())));
            ASSERT_EQ(have, want) << name << " unit " << i;
            EXPECT_EQ(got[i].rec.nal_unit_type, expected[i].nal_unit_type()) << name;
        }
    }
}

}  // namespace
