// The cache-bypassing fill against its portable twin: every start alignment and length
// around the vector widths and the small-fill bound, guard bytes on both sides.
#include "common/stream_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A 16-byte aligned area of guard + size + guard bytes, prefilled with a pattern that
// differs from value at every byte, so that a byte left out or written too many shows.
struct Area {
    static constexpr size_t kGuard = 80;
    std::vector<uint8_t> store;
    uint8_t* base;
    Area(size_t size, uint8_t value) : store(size + 2 * kGuard + 32) {
        base = store.data() + ((16 - (reinterpret_cast<uintptr_t>(store.data()) & 15)) & 15);
        for (size_t i = 0; i < size + 2 * kGuard + 16; ++i) base[i] = uint8_t(value ^ (1 + i % 255));
    }
};

TEST(StreamFill, SetsExactlyTheRangeAsItsPortableTwin) {
    struct Case {
        size_t bytes;
        uint8_t value;
    };
    const Case cases[] = {{0, 0x5A},    {1, 0xFF},    {15, 0x00},   {16, 0x01},  {17, 0xFF},
                          {255, 0x00},  {256, 0xFF},  {257, 0x7F},  {319, 0x00}, {320, 0x80},
                          {1920, 0x00}, {1923, 0xFF}, {7680, 0x00}, {65541, 0xFF}};
    for (const Case& c : cases) {
        for (size_t offset = 0; offset < 16; ++offset) {
            SCOPED_TRACE(testing::Message() << c.bytes << " bytes at offset " << offset);
            Area a(c.bytes, c.value), b(c.bytes, c.value);
            const std::vector<uint8_t> before(a.base, a.base + c.bytes + 2 * Area::kGuard + 16);
            const size_t at = Area::kGuard + offset;
            FillBypassingCaches(a.base + at, c.value, c.bytes);
            FillBypassingCachesPortable(b.base + at, c.value, c.bytes);
            for (size_t i = 0; i < before.size(); ++i) {
                const bool inside = i >= at && i < at + c.bytes;
                ASSERT_EQ(a.base[i], inside ? c.value : before[i]) << i;
            }
            ASSERT_TRUE(std::equal(a.base, a.base + before.size(), b.base));
        }
    }
}

}  // namespace
