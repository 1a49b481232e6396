// The search for the next 00 00 01.
#include "common/start_code_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The result is an index into the whole data, not relative to from, and end itself means that
// nothing was found. All three prefix bytes must lie before end.
TEST(StartCodeScan, FindsTheFirstPrefixWithinTheRange) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t from, end, expected;
    };
    const Case cases[] = {
        {"at the start", {0, 0, 1, 0x65}, 0, 4, 0},
        {"01 bytes after one zero or none are passed", {1, 0x12, 0, 1, 0, 0, 1, 0x41}, 0, 8, 4},
        {"four-byte start code: found at its second zero", {0x12, 0, 0, 0, 1}, 0, 5, 2},
        {"ending exactly at end", {0x12, 0x34, 0, 0, 1}, 0, 5, 2},
        {"its 01 beyond end: none", {0x12, 0x34, 0, 0, 1}, 0, 4, 4},
        {"a prefix before from is not found", {0, 0, 1, 0x41, 0x9A, 0, 0, 1}, 1, 8, 5},
        {"from inside a prefix", {0, 0, 1, 0x41}, 1, 4, 4},
        {"from past end - 3", {0, 0, 1}, 1, 3, 3},
        {"shorter than a prefix", {0, 0}, 0, 2, 2},
        {"empty", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindStartCodePrefix(c.data.data(), c.from, c.end), c.expected);
    }
}

TEST(StartCodeScan, AgreesWithAByteByByteSearchOnDenseBytes) {
    // Mostly 00 and 01 bytes: prefixes, near misses and long zero runs everywhere.
    std::vector<uint8_t> data(4096);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 16) & 7;
        // Of the eight values of r, four give 00, two give 01 and two give an arbitrary byte.
        b = r < 4 ? 0 : r < 6 ? 1 : uint8_t(x >> 24);
    }
    auto reference = [&](size_t from, size_t end) {
        // Written as a sum because end - 3 would wrap around for an end below 3.
        for (size_t i = from; i + 3 <= end; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
        return end;
    };
    // Starts beyond end are covered too: from 10 with end 3 must return 3.
    for (size_t from = 0; from < 64; ++from)
        for (size_t end : {size_t(0), size_t(3), size_t(100), size_t(4095), size_t(4096)}) {
            const size_t want = reference(from, end);
            ASSERT_EQ(FindStartCodePrefix(data.data(), from, end), want) << from << " " << end;
        }
    // Every prefix in turn, as a reader walks the stream.
    size_t found = 0;
    for (size_t from = 0;; ++found) {
        const size_t i = FindStartCodePrefix(data.data(), from, data.size());
        ASSERT_EQ(i, reference(from, data.size()));
        if (i == data.size()) break;
        // Steps over the whole prefix, since a search from i would find the same one again.
        from = i + 3;
    }
    // Makes sure the walk met enough prefixes to mean something.
    EXPECT_GT(found, 10u);
}

}  // namespace
