// Removal of emulation_prevention_three_byte: a 0x03 after two zero bytes is dropped,
// and the zero count restarts after it (H.264 clause 7.3.1 scans the unit so).
#pragma once

#include <cstdint>

// The scan's state, for readers that look at each byte themselves (the NAL reader also
// stops at the next start code, which it finds with the same zero count).
struct EmulationPrevention {
    uint32_t zeros = 0;  // zero bytes just kept

    // false for a byte to drop.
    bool Keep(uint8_t b) {
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            return false;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        return true;
    }
};

// Copies in[0, length) to out without its emulation-prevention bytes, at most max bytes;
// answers the number written. out may be in (the removal then works in place).
inline uint32_t RemoveEmulationPrevention(const uint8_t* in, uint32_t length, uint8_t* out,
                                          uint32_t max) {
    EmulationPrevention ep;
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && n < max; ++i)
        if (ep.Keep(in[i])) out[n++] = in[i];
    return n;
}
