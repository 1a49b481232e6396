// What the accelerated decoders take of a parsed slice header for the accelerator: the
// bit offset of the slice data, counted in the RBSP or in the escaped unit.
#include <gtest/gtest.h>

#include <vector>

#include "dxva/accel_slice_header.h"

namespace {

TEST(AccelSliceHeader, SliceDataBitOffset) {
    // 00 00 01, the header byte, then an emulation-prevention byte after two RBSP bytes
    // and another after six.
    const std::vector<uint8_t> unit = {0, 0, 1, 0x41, 0x9A, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x02, 0x55};
    struct Case {
        const char* name;
        uint32_t header_bits, cabac;
        bool escaped;
        uint32_t offset;
    };
    const Case cases[] = {
        {"CAVLC, in the RBSP", 21, 0, false, 53},
        {"CABAC rounds up to the byte", 21, 1, false, 56},
        {"escaped: no emulation-prevention byte before the end", 16, 0, true, 48},
        {"escaped: the first one counts", 25, 0, true, 65},
        {"escaped: both count", 49, 0, true, 97},
        {"escaped CABAC", 25, 1, true, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SliceDataBitOffset(c.header_bits, c.cabac, unit.data(), uint32_t(unit.size()), c.escaped), c.offset);
    }
}

}  // namespace
