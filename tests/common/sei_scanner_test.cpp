/*
 * Builds SEI messages byte by byte and checks what SeiScanner reports about them and what
 * ExtractCcData copies out of them. The scanner tests feed message bytes without a NAL header,
 * while the extraction cases put the header byte 0x06 first. SeiScanner gathers its findings over
 * one or more Scan calls and hands them over in GetFlags, so a test calls Reset, then Scan, then
 * GetFlags. ExtractCcData needs no such object and works on one unit at a time.
 */
#include "common/sei_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One sei_message: type and size coded with 0xFF runs, then the payload.
Bytes Message(uint32_t type, const Bytes& payload) {
    Bytes out;
    // Type 300 becomes FF 2D, since 300 - 255 = 45. An exact 255 becomes FF 00: the closing byte
    // is written even when it is zero, because it ends the run.
    for (; type >= 255; type -= 255) out.push_back(0xFF);
    out.push_back(uint8_t(type));
    uint32_t size = uint32_t(payload.size());
    for (; size >= 255; size -= 255) out.push_back(0xFF);
    out.push_back(uint8_t(size));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes the characters without a terminating zero, so GA94 adds exactly four bytes to a payload's
// size.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Bytes kUuid(16, 0x11);
// ATSC A/53 cc_data: user_data_type_code 3, then flags and one cc triple.
const Bytes kCcData = {0x03, 0xC1, 0xFF, 0xFC, 0x94, 0x2C, 0xFF};

// The fields start at 9, which no case expects, so a flag that GetFlags left unwritten would fail
// the comparison.
struct Scan {
    uint32_t grain = 9, cancel = 9, captions = 9;
};

Scan ScanRbsp(const Bytes& rbsp) {
    // The 260 zero bytes of the long type case gain a 03 after every second zero here. The scanner
    // must therefore count a payload's size in unescaped bytes, or it would miss the film grain
    // message behind it.
    Bytes ebsp = AddEmulationPrevention(rbsp);
    SeiScanner s;
    s.Reset();
    s.Scan(ebsp.data(), uint32_t(ebsp.size()));
    Scan r;
    s.GetFlags(&r.grain, &r.cancel, &r.captions);
    return r;
}

TEST(SeiScanner, FindsFilmGrainAndCaptions) {
    const Bytes t35 = Concat({{0xB5, 0x00, 0x31}, Text("GA94"), kCcData});
    struct Case {
        const char* what;
        Bytes rbsp;
        uint32_t grain, cancel, captions;
        // clang-format off
    } cases[] = {
        {"unregistered non-GA94 data, then film grain",
         Concat({Message(5, Concat({kUuid, Text("x264 - core 164")})), Message(19, {0x80, 0x12}),
                 {0x80}}),
         1, 1, 0},
        {"film grain not cancelled", Concat({Message(19, {0x7F, 0x00}), {0x80}}), 1, 0, 0},
        {"registered GA94 captions", Concat({Message(4, t35), {0x80}}), 0, 0, 1},
        {"unregistered GA94 captions",
         Concat({Message(5, Concat({kUuid, Text("GA94"), kCcData})), {0x80}}), 0, 0, 1},
        {"GA94 too short to count", Concat({Message(4, Concat({{0xB5, 0, 0x31}, Text("GA94")})),
                                             {0x80}}), 0, 0, 0},
        // A 255+ payload type and a message after an escaped payload.
        {"long type code, then grain",
         Concat({Message(300, Bytes(260, 0)), Message(19, {0x00}), {0x80}}), 1, 0, 0},
        {"header cut by the end", {0xFF, 0xFF}, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        Scan r = ScanRbsp(c.rbsp);
        EXPECT_EQ(r.grain, c.grain) << c.what;
        // The cancel flag follows the top bit of the film grain payload: 0x80 gives 1, 0x7F gives
        // 0.
        EXPECT_EQ(r.cancel, c.cancel) << c.what;
        EXPECT_EQ(r.captions, c.captions) << c.what;
    }
}

TEST(SeiScanner, CaptionsFlagIsClearedByReadingAndKeptAcrossScans) {
    SeiScanner s;
    s.Reset();
    Bytes cc = AddEmulationPrevention(
        Concat({Message(4, Concat({{0xB5, 0x00, 0x31}, Text("GA94"), kCcData})), {0x80}}));
    s.Scan(cc.data(), uint32_t(cc.size()));
    // The bytes 13 01 00 80 hold no two zeros in a row, so they need no escaping.
    Bytes grain = Concat({Message(19, {0x00}), {0x80}});
    s.Scan(grain.data(), uint32_t(grain.size()));
    uint32_t g, c, cap;
    s.GetFlags(&g, &c, &cap);
    EXPECT_EQ(g, 1u);
    EXPECT_EQ(cap, 1u);
    // The second read has no Scan before it, so the captions flag can only be 0 if the first read
    // cleared it.
    s.GetFlags(&g, &c, &cap);
    EXPECT_EQ(cap, 0u);
}

TEST(ExtractCcData, CopiesTheFirstCaptionPayload) {
    // The payload is 3 + 4 + 7 = 14 bytes. The registered form yields 14 - 3 = 11 of them, GA94
    // included, while the unregistered form yields only the 7 bytes after GA94.
    const Bytes t35 = Concat({{0xB5, 0x00, 0x31}, Text("GA94"), kCcData});
    struct Case {
        const char* what;
        Bytes unit;  // NAL header byte first
        uint32_t max;
        Bytes expected;
        bool found;
        // clang-format off
    } cases[] = {
        {"registered: payloadSize - 3 bytes from GA94 on",
         Concat({{0x06}, Message(4, t35), {0x80}}), 256, Concat({Text("GA94"), kCcData}), true},
        {"registered, capped by max", Concat({{0x06}, Message(4, t35), {0x80}}), 5,
         Concat({Text("GA94"), {0x03}}), true},
        {"unregistered: after GA94 to the unit's end, stop byte dropped",
         Concat({{0x06}, Message(5, Concat({kUuid, Text("GA94"), kCcData})), {0x80}}), 256,
         kCcData, true},
        {"first caption message wins, after a skipped one",
         Concat({{0x06}, Message(1, {1, 2, 3}), Message(4, t35),
                 Message(5, Concat({kUuid, Text("GA94"), {0x01, 0x02}})), {0x80}}),
         256, Concat({Text("GA94"), kCcData}), true},
        {"no captions", Concat({{0x06}, Message(19, {0x00}), {0x80}}), 256, {}, false},
        // payloadSize claims more than the unit holds: bounded by the unit.
        {"registered, size beyond the unit",
         Concat({{0x06, 0x04, 0x40}, {0xB5, 0x00, 0x31}, Text("GA94"), {0x03, 0x41}}), 256,
         Concat({Text("GA94"), {0x03, 0x41}}), true},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The buffer is longer than the largest max, 256, so a byte written beyond the reported
        // count lands in the 0xEE filling and shows.
        Bytes out(300, 0xEE);
        uint32_t count = 12345;
        ExtractCcData(c.unit.data(), uint32_t(c.unit.size()), out.data(), c.max, &count);
        // Without captions both count and buffer stay untouched, so a caller must preset count to
        // notice that nothing was found.
        if (!c.found) {
            EXPECT_EQ(count, 12345u) << c.what;
            EXPECT_EQ(out[0], 0xEE) << c.what;
            continue;
        }
        // This must stop the test on a mismatch, as the next lines use count as a range and an
        // index into out.
        ASSERT_EQ(count, c.expected.size()) << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + count), c.expected) << c.what;
        EXPECT_EQ(out[count], 0xEE) << c.what;
    }
}

}  // namespace
