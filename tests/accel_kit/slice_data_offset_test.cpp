// The slice-data bit offset the buffer filler sends: the header's RBSP bits, rounded up
// to a byte for CABAC, and counted in the escaped unit (with the private GUID) by the
// emulation-prevention bytes that lie before the byte holding the first data bit.
#include <gtest/gtest.h>

#include "support/accel/filler/picture_buffers.h"

namespace {

struct OffsetCase {
    const char* name;
    std::vector<uint8_t> escaped;  // the unit after its header byte
    uint32_t header_bits;
    bool cabac;
    uint32_t rbsp_offset, escaped_offset;
};

TEST(SliceDataOffset, CountsTheEscapesBeforeTheFirstDataBit) {
    const OffsetCase cases[] = {
        {"no escape", {0x88, 0x84, 0x00, 0x21}, 13, false, 13, 13},
        {"CABAC rounds up to the byte", {0x88, 0x84, 0x00, 0x21}, 13, true, 16, 16},
        // RBSP 00 00 01 ...: the 03 lies before RBSP byte 2, which holds bit 17.
        {"an escape before the data byte", {0x00, 0x00, 0x03, 0x01, 0xFF}, 17, false, 17, 25},
        // Data begin at RBSP byte 2 exactly: the 03 in front of it counts.
        {"an escape right at the data byte", {0x00, 0x00, 0x03, 0x01, 0xFF}, 16, false, 16, 24},
        // Data begin inside RBSP byte 1: the later 03 does not count.
        {"an escape after the data start", {0x00, 0x00, 0x03, 0x01, 0xFF}, 9, false, 9, 9},
        {"two escapes before the data byte", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01, 0x80}, 33, false, 33, 49},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedSlice s;
        s.header_bits = c.header_bits;
        const uint32_t n = uint32_t(c.escaped.size());
        EXPECT_EQ(SliceDataBitOffset(s, c.cabac, c.escaped.data(), n, false), c.rbsp_offset);
        EXPECT_EQ(SliceDataBitOffset(s, c.cabac, c.escaped.data(), n, true), c.escaped_offset);
    }
}

}  // namespace
