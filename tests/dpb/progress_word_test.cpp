// The wake bits of a progress word: a publication wakes a waiter for every value it
// passes, whatever the values' places among the 32 bits, and none that waits for a
// value it does not reach, unless the jump is too long for the bits to tell.
#include <gtest/gtest.h>

#include <cstdint>

#include "dpb/progress_word.h"

namespace {

TEST(ProgressWakeBits, APublicationWakesTheValuesItPassesAndNoOther) {
    for (int32_t before = -1; before < 80; ++before) {
        for (int32_t value = before + 1; value <= before + 40; ++value) {
            const uint32_t bits = PassedProgressBits(before, value);
            for (int32_t wanted = before + 1; wanted <= value; ++wanted)
                EXPECT_NE(bits & ProgressBit(wanted), 0u) << before << " -> " << value << " misses " << wanted;
            if (value - before >= 32) {
                EXPECT_EQ(bits, ~0u) << before << " -> " << value;
                continue;
            }
            // The values up to 31 past `value` share no bit with the values passed.
            for (int32_t wanted = value + 1; wanted <= before + 32; ++wanted)
                EXPECT_EQ(bits & ProgressBit(wanted), 0u) << before << " -> " << value << " wakes " << wanted;
        }
    }
}

TEST(ProgressWakeBits, CompletionAndAnyFallWakeEveryWaiter) {
    EXPECT_EQ(PassedProgressBits(3, 67 + kPictureComplete), ~0u);
    EXPECT_EQ(PassedProgressBits(30, 0), ~0u);
    EXPECT_EQ(PassedProgressBits(30, 30), ~0u);
}

}  // namespace
