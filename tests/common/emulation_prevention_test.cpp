#include "common/emulation_prevention.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Removed(const Bytes& in, uint32_t max) {
    Bytes out(in.size() + 1, 0xEE);
    out.resize(RemoveEmulationPrevention(in.data(), uint32_t(in.size()), out.data(), max));
    return out;
}

// The rule all readers share: a 0x03 after two zero bytes goes, and the zero count
// starts again after it, so the byte after a removed one is never removed itself.
TEST(EmulationPrevention, DropsThreeAfterTwoZerosAndRestartsTheCount) {
    struct Case {
        Bytes in, out;
        // clang-format off
    } cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x00}},
        {{0x00, 0x00, 0x03, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
        {{0x00, 0x03, 0x00, 0x00, 0x00, 0x03}, {0x00, 0x03, 0x00, 0x00, 0x00}},
        {{0x00, 0x00, 0x03}, {0x00, 0x00}},
        {{0x01, 0x00, 0x02, 0x03}, {0x01, 0x00, 0x02, 0x03}},
        {{}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(Removed(c.in, 64), c.out);
        Bytes in_place = c.in;
        in_place.resize(RemoveEmulationPrevention(in_place.data(), uint32_t(in_place.size()),
                                                  in_place.data(), uint32_t(in_place.size())));
        EXPECT_EQ(in_place, c.out);
    }
}

TEST(EmulationPrevention, StopsAtMax) {
    const Bytes in = {0x00, 0x00, 0x03, 0x01, 0x02};
    EXPECT_EQ(Removed(in, 3), (Bytes{0x00, 0x00, 0x01}));
    EXPECT_EQ(Removed(in, 0), Bytes{});
}

}  // namespace
