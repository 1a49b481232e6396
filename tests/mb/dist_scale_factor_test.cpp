// The temporal-direct scale both roads share: 256 is a factor of one, distances are
// clipped to a signed byte, the result to [-1024, 1023], and equal reference counts
// answer kNoDistScale.
#include <gtest/gtest.h>

#include <cstdint>

#include "mb/dist_scale_factor.h"

namespace {

TEST(DistScaleFactor, ScalesByTheRatioOfTheDistances) {
    const struct {
        int32_t current, list0, list1, scale;
        // clang-format off
    } cases[] = {
        {4, 0, 8, 128},                   // halfway between the references
        {8, 0, 8, 256},                   // at the list-1 reference
        {2, 4, 0, 128},                   // backwards: both distances negative
        {0, 1, 0, 256},                   // td -1
        {12, 0, 8, 384},                  // beyond the list-1 reference
        {1, 0, 200, 2},                   // td clipped to 127
        {300, 0, 1, 1023},                // tb clipped to 127, the result to 1023
        {-300, 0, 1, -1024},              // tb clipped to -128, the result to -1024
        {4, 8, 8, kNoDistScale},          // the references at one count
        {INT32_MAX, INT32_MIN, 0, 256},   // damaged counts: differences past 32 bits
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.list0 << " " << c.list1);
        EXPECT_EQ(DistScaleFactor(c.current, c.list0, c.list1), c.scale);
    }
}

}  // namespace
