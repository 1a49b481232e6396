// Start-code search with its carry-over from the collected bytes, and the peeks into a
// collected unit.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/start_code.h"

namespace {

// Everything one search gives back, compared and printed as one value, so a failing row shows all
// five fields together. result is 0 when a start code and its header byte were found, 1 otherwise.
struct Found {
    int32_t result, offset, type, skip, tail_fill;
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Found;
// without it a mismatch prints raw bytes.
std::ostream& operator<<(std::ostream& o, const Found& f) {
    return o << "{" << f.result << ", " << f.offset << ", " << f.type << ", " << f.skip << ", " << f.tail_fill << "}";
}

Found Find(const std::vector<uint8_t>& data, const std::vector<uint8_t>& tail) {
    // tail_fill goes in as the number of collected bytes and comes out as how many of them still
    // belong to the unit before.
    Found f{0, -1, -1, -1, int32_t(tail.size())};
    f.result = FindNextStartCode(data.data(), int32_t(data.size()), &f.offset, &f.type, &f.skip,
                                 tail.empty() ? nullptr : tail.data(), &f.tail_fill);
    return f;
}

TEST(StartCode, FoundInTheDataOrAcrossTheCollectedBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;  // the collected bytes
        std::vector<uint8_t> data;
        Found expected;
    };
    const std::vector<uint8_t> unit = {0, 0, 1, 0x41, 0x9A};
    // type is the low five bits of the header byte (0x65 & 31 = 5), and skip is that byte's index
    // in data. When the prefix began in the tail, offset is 0 and tail_fill drops by the prefix
    // bytes held there: 8 collected bytes ending in 00 00 01 leave 5. When nothing is found,
    // offset and skip both equal the data size and tail_fill stays.
    const Case cases[] = {
        {"at the start", {}, {0, 0, 1, 0x65, 0x88}, {0, 0, 5, 3, 0}},
        {"after bytes", {}, {0x12, 0x34, 0, 0, 1, 0x67}, {0, 2, 7, 5, 0}},
        {"four-byte start code: its zero stays before", {}, {0x12, 0, 0, 0, 1, 0x68}, {0, 2, 8, 5, 0}},
        {"a two-zero prefix that is not one", {}, {0, 0, 2, 0, 0, 1, 0x06}, {0, 3, 6, 6, 0}},
        {"header byte not inside: not found", {}, {0x12, 0, 0, 1}, {1, 4, -1, 4, 0}},
        {"too short to hold one", {}, {0, 0, 1}, {1, 3, -1, 3, 0}},
        {"tail 00 00 01 | hh", {0, 0, 1, 0x41, 0x9A, 0, 0, 1}, {0x65, 0x88}, {0, 0, 5, 0, 5}},
        {"tail 00 00 | 01 hh", {0, 0, 1, 0x41, 0x9A, 0, 0}, {1, 0x65}, {0, 0, 5, 1, 5}},
        {"tail 00 | 00 01 hh", {0, 0, 1, 0x41, 0x9A, 0}, {0, 1, 0x65}, {0, 0, 5, 2, 5}},
        {"tail 00 00 | 01 without its header: later", {0, 0, 1, 0x41, 0x9A, 0, 0}, {1}, {1, 1, -1, 1, 7}},
        {"kept prefix 00 00 01 | hh", {0, 0, 1}, {0x67, 0x42}, {0, 0, 7, 0, 0}},
        {"no carry-over from an unrelated tail", unit, {1, 0x65, 0x88}, {1, 3, -1, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.data, c.tail), c.expected);
    }
}

TEST(StartCode, UnitPeeks) {
    struct Case {
        std::vector<uint8_t> unit;
        int32_t payload_offset;
        int32_t first_slice;
        uint32_t slice_type;
    };
    // Both slice fields are Exp-Golomb codes read from the payload: 0x88 is 1 0001000, giving
    // first_mb 0, then slice_type 7. A unit that ends at its header still has a payload offset,
    // equal to its size.
    const Case cases[] = {
        {{0, 0, 1, 0x65, 0x88, 0x80}, 4, 1, 7},     // first_mb 0, slice_type 7
        {{0, 0, 0, 1, 0x65, 0x88, 0x80}, 5, 1, 7},  // a four-byte start code
        {{0, 0, 1, 0x41, 0x4E}, 4, 0, 2},           // first_mb 1 (010), slice_type 2 (011)
        {{0, 0, 1, 0x41}, 4, 0, 0xFFFFFFFF},        // no payload
        {{0, 0, 1}, -1, 0, 0xFFFFFFFF},             // no header
        {{0, 1, 0x41, 0x88}, -1, 0, 0xFFFFFFFF},    // not a start code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit.size());
        const uint32_t n = uint32_t(c.unit.size());
        EXPECT_EQ(PayloadOffset(c.unit.data(), n), c.payload_offset);
        EXPECT_EQ(IsFirstSliceOfPicture(c.unit.data(), n), c.first_slice);
        EXPECT_EQ(ReadSliceType(c.unit.data(), n), c.slice_type);
    }
}

TEST(StartCode, CopyRbspPrefixRemovesEmulationPreventionAndStopsAtMax) {
    // Ten payload bytes follow the header; each 3 after two or more zeros is dropped, leaving 8.
    const std::vector<uint8_t> unit = {0, 0, 1, 0x67, 0x11, 0, 0, 3, 0, 0, 0, 3, 1, 0x22};
    uint8_t out[16] = {};
    ASSERT_EQ(CopyRbspPrefix(unit.data(), uint32_t(unit.size()), out, sizeof(out)), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0x11, 0, 0, 0, 0, 0, 1, 0x22}));
    EXPECT_EQ(CopyRbspPrefix(unit.data(), uint32_t(unit.size()), out, 3), 3u);
    // Four bytes are just the start code and header, so nothing is copied.
    EXPECT_EQ(CopyRbspPrefix(unit.data(), 4, out, sizeof(out)), 0u);
}

}  // namespace
