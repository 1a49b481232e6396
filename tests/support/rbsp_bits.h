// A tiny RBSP reader for tests that rewrite units: u(n), ue(v), se(v), and the rest of
// the unit copied to a BitWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

struct RbspBits {
    std::vector<uint8_t> d;
    size_t pos = 0;
    uint32_t U(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++pos) v = (v << 1) | ((d[pos / 8] >> (7 - pos % 8)) & 1u);
        return v;
    }
    uint32_t Ue() {
        uint32_t zeros = 0;
        while (U(1) == 0) ++zeros;
        return (1u << zeros) - 1 + U(zeros);
    }
    int32_t Se() {
        const uint32_t k = Ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    // The bits from here to the stop bit, then the trailing bits.
    void CopyRest(BitWriter& w) {
        size_t stop = d.size() * 8;
        while (stop > pos && !((d[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1u)) --stop;
        while (pos + 1 < stop) w.Bit(U(1));
        w.Trailing();
    }
};
