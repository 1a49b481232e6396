#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/stream_reader.h"
#include "entropy/cavlc_bit_window.h"

namespace {

using P = ExpGolomb_Parser;

// The window reads the same bits as the reader and hands its position back exactly,
// wherever it opens and closes: at every bit offset, over buffers that end inside, just
// after or long before the bits read, and past the end (zeros, counted).
TEST(CavlcBitWindow, ReadsTheReadersBitsAndClosesAtTheSamePosition) {
    std::mt19937 rng(31);
    for (uint32_t length = 0; length <= 20; ++length) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        for (uint32_t offset = 0; offset <= 8 * length + 40; ++offset) {
            StreamReader r{};
            r.start = bytes.data();
            r.length = length;
            P::InitReader(&r);
            for (uint32_t left = offset; left;) {
                const uint32_t n = left > 16 ? 16 : left;
                P::ReadBits(n, &r);
                left -= n;
            }
            StreamReader reference = r;
            CavlcBitWindow w;
            OpenBitWindow(r, &w);
            ASSERT_GE(w.count, 56);
            // Take codes of 1 to 16 bits, refilling as a decoder does, and compare with
            // the reader.
            for (int step = 0; step < 12; ++step) {
                const uint32_t n = 1 + rng() % 16;
                if (w.count < 16) FillBitWindow(&w);
                const uint32_t got = uint32_t(w.bits >> (64 - n));
                w.bits <<= n;
                w.count -= int32_t(n);
                ASSERT_EQ(got, P::ReadBits(n, &reference)) << length << " " << offset;
            }
            StreamReader closed = r;
            CloseBitWindow(w, &closed);
            ASSERT_EQ(P::Position(&closed), P::Position(&reference)) << length << " " << offset;
            ASSERT_EQ(P::Overrun(&closed), P::Overrun(&reference)) << length << " " << offset;
            ASSERT_GE(closed.valid, 16);
            ASSERT_LE(closed.valid, 32);
            // No bits below the valid ones: the reader's refill adds to the cache.
            if (closed.valid < 32) {
                ASSERT_EQ(closed.cache << closed.valid, 0u);
            }
            // The closed reader goes on like the reference.
            for (int k = 0; k < 6; ++k)
                ASSERT_EQ(P::ReadBits(13, &closed), P::ReadBits(13, &reference)) << length << " " << offset;
            ASSERT_EQ(P::Position(&closed), P::Position(&reference));
        }
    }
}

}  // namespace
