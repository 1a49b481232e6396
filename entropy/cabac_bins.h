// The engine's bin decoding on register copies of its state, shared by the element
// decoders and the residual routines. Construct from the engine, decode, Store() back.
#pragma once

#include <cstdint>

#include "entropy/cabac_engine.h"
#include "entropy/cabac_engine_tables.h"

struct CabacBins {
    uint32_t value;
    int32_t bits;
    uint32_t range;
    const uint8_t* p;
    const uint8_t* end;

    explicit CabacBins(const ArithmeticDecoder& d)
        : value(d.value), bits(d.bit_count), range(d.codIRange), p(d.next_byte), end(d.stream_end) {}

    void Store(ArithmeticDecoder& d) const {
        d.value = value;
        d.bit_count = bits;
        d.codIRange = range;
        d.next_byte = p;
    }

    // Past the end of the slice data the window fills with zeros.
    uint32_t NextByte() {
        uint32_t b = p < end ? uint32_t(*p) : 0u;
        ++p;
        return b;
    }

    // At least 16 unread bits afterwards (at most 23).
    void Refill() {
        while (bits < 16) {
            value = (value << 8) | NextByte();
            bits += 8;
        }
    }

    // One byte when fewer than 8 bits are left: enough for the next regular or bypass
    // bin whatever the window held (a bin consumes at most 6).
    void RefillByte() {
        if (bits < 8) {
            value = (value << 8) | NextByte();
            bits += 8;
        }
    }

    // The residual loops' refill before each regular bin: they keep 9 or more bits, so
    // one byte restores at least 15.
    void RefillResidual() {
        if (bits < 15) {
            value = (value << 8) | NextByte();
            bits += 8;
        }
    }

    // Regular bin: needs 6 unread bits. The least probable symbol is chosen by a mask,
    // not a branch: the bin is a coin toss for the predictor, and its consumer tests it
    // anyway, so a branch here would be a second misprediction on the same bin.
    uint32_t Decision(ContextState* state) {
        const CabacEngineTables& t = kCabacEngineTables;
        uint32_t s = *state & 0xFEu;
        const uint32_t lps = t.rangeTabLPS[(range & 0xC0u) + (s >> 2)];
        uint32_t r = range - lps;
        const uint32_t scaled = r << bits;
        const uint32_t m = LessMask(value, scaled) ^ ~0u;  // all ones on the LPS
        value -= scaled & m;
        r ^= (r ^ lps) & m;
        s |= m & 1u;
        const uint32_t ns = t.CabacNextState[s];
        *state = ContextState(ns);
        const uint32_t k = t.CabacRenormShift[r];
        range = r << k;
        bits -= int32_t(k);
        return ns & 1u;
    }

    // Bypass bin: needs 1 unread bit. Branch-free for the same reason (signs and
    // suffix bits are even coin tosses).
    uint32_t Bypass() {
        --bits;
        const uint32_t scaled = range << bits;
        const uint32_t m = LessMask(value, scaled) ^ ~0u;
        value -= scaled & m;
        return m & 1u;
    }

    // All ones when a < b, else 0, from the borrow of a 64-bit difference (both operands
    // are below 2^32), so that the compiler cannot turn it back into a jump.
    static uint32_t LessMask(uint32_t a, uint32_t b) {
        return uint32_t((uint64_t(a) - uint64_t(b)) >> 32);
    }

    // n bypass bins, most significant first (n <= 16 with a full window).
    uint32_t BypassBits(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = (v << 1) | Bypass();
        return v;
    }

    // n bypass bins at once, most significant first (n <= bits, n <= 16). Bypass bins
    // are the bits of the quotient of codIOffset followed by the next n stream bits, by
    // codIRange: one division gives exactly what n single bins give.
    uint32_t BypassBlock(uint32_t n) {
        bits -= int32_t(n);
        uint32_t q = (value >> bits) / range;
        value -= (q * range) << bits;
        return q;
    }

    // Terminate bin (clause 9.3.3.2.2): 1 leaves everything but codIRange untouched.
    uint32_t Terminate() {
        range -= 2;
        if (value >= (range << bits)) return 1;
        uint32_t k = kCabacEngineTables.CabacRenormShift[range];
        range <<= k;
        bits -= int32_t(k);
        return 0;
    }
};
