// The engine's bin decoding on register copies of its state, shared by the element
// decoders and the residual routines. Construct from the engine, decode, Store() back.
//
// The copy's window is 64 bits wide: the residual routines fill it six bytes at a time
// (Need), so that one refill serves a dozen bins; the engine itself keeps at most 23
// unread bits, and Store() gives the whole bytes beyond that back to the stream.
#pragma once

#include <cstdint>
#include <cstring>

#include "entropy/cabac_engine.h"
#include "entropy/cabac_engine_tables.h"

struct CabacBins {
    uint64_t value;  // codIOffset above the low `bits` bits, which are the next unread bits
    int32_t bits;
    uint32_t range;
    const uint8_t* p;
    const uint8_t* end;

    // Most unread bits the window holds: codIOffset (below 2^9) << kMaxBits stays below
    // 2^63, which LessMask needs.
    static constexpr int32_t kMaxBits = 54;

    explicit CabacBins(const ArithmeticDecoder& d)
        : value(d.value), bits(d.bit_count), range(d.codIRange), p(d.next_byte), end(d.stream_end) {}

    void Store(ArithmeticDecoder& d) const {
        // Whole bytes above 23 unread bits go back: they are the stream's own bytes (or
        // the zeros read past its end), read again from there later.
        const int32_t back = bits > 23 ? (bits - 16) >> 3 : 0;
        d.value = uint32_t(value >> (8 * back));
        d.bit_count = bits - 8 * back;
        d.codIRange = range;
        d.next_byte = p - back;
    }

    // Takes a copy's position back (the slice end is the same).
    void Keep(const CabacBins& c) {
        value = c.value;
        bits = c.bits;
        range = c.range;
        p = c.p;
    }

    // Past the end of the slice data the window fills with zeros.
    uint32_t NextByte() {
        uint32_t b = p < end ? uint32_t(*p) : 0u;
        ++p;
        return b;
    }

    // At least 16 unread bits afterwards (at most 23 when there were fewer than 16).
    void Refill() {
        if (bits < 16) {
            value = (value << 8) | NextByte();
            bits += 8;
            if (bits < 16) {
                value = (value << 8) | NextByte();
                bits += 8;
            }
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

    // At least n unread bits (n <= 47) for the bins that follow: the window is filled
    // to 47..54 bits, from one unaligned load while eight bytes remain in the slice.
    void Need(int32_t n) {
        if (bits < n) [[unlikely]]
            Fill();
    }
    // Also when the window holds whole bytes' worth already (then it adds none).
    void Fill() {
        const int32_t bytes = (kMaxBits - bits) >> 3;
        if (end - p >= 8) [[likely]] {
            uint64_t w;
            std::memcpy(&w, p, 8);
            w = __builtin_bswap64(w);
            // Two shifts, so that no bytes is no shift by 64.
            value = (value << (8 * bytes)) | ((w >> 1) >> (63 - 8 * bytes));
            p += bytes;
            bits += 8 * bytes;
        } else {
            for (int32_t i = 0; i < bytes; ++i) value = (value << 8) | NextByte();
            bits += 8 * bytes;
        }
    }

    // Regular bin: needs 6 unread bits. The least probable symbol is chosen without a
    // jump: the bin is close to a coin toss for the predictor, and its consumer tests it
    // anyway, so a jump here would be a second misprediction on the same bin.
    // (The state and range words are 64 bits wide only so that they index the tables
    // without being widened.)
    uint32_t Decision(ContextState* state) {
        uintptr_t unused = 0;
        return Decide<0>(*state, state, unused, 0) & 1u;
    }

    // Regular bin on the value v read from *state earlier (nothing else may have written
    // it since), v becoming the new state as it is stored: bins in a row on one state
    // then do not wait for the store to come back from memory.
    uint32_t DecisionKeep(uintptr_t& v, ContextState* state) {
        uintptr_t unused = 0;
        v = Decide<0>(v, state, unused, 0);
        return uint32_t(v) & 1u;
    }

    // Regular bin that also sets pick to if0 or if1 by the bin. The choice is made
    // without a jump and next to the comparison, so that what hangs on it (the next
    // bin's state) does not wait for the bin to come out of the state table.
    uint32_t DecisionPick(ContextState* state, ContextState*& pick, ContextState* if0,
                          ContextState* if1) {
        uintptr_t p = uintptr_t(if0);
        const uint32_t bin = Decide<1>(*state, state, p, uintptr_t(if1)) & 1u;
        pick = reinterpret_cast<ContextState*>(p);
        return bin;
    }

    // Regular bin on the value v read from *state earlier (nothing else may have written
    // it since) that also sets p0 to p0_if1 when the bin is 1: the next bin's state
    // value is then a pick, not a load after the bin. Needs a range of 256 or more
    // (only a terminate bin of 1 leaves less, and no regular bin follows one): both
    // outcomes' new ranges are then ready before the comparison picks one (the least
    // probable symbol's from the renormalised LPS table, the other's by at most one
    // doubling, as range - lps >= 128), so the renormalising load leaves the range's
    // chain.
    uint32_t DecisionOnValue(uintptr_t v, ContextState* state, uintptr_t& p0, uintptr_t p0_if1) {
        return Decide<2>(v, state, p0, p0_if1) & 1u;
    }

    // kPicks 0: a plain bin; 1: p0 becomes a0 when the bin is 1; 2: the same with the
    // renormalisation of DecisionOnValue. Returns the new state, the bin in bit 0.
    template <int kPicks>
    uint32_t Decide(uintptr_t v, ContextState* state, uintptr_t& p0, uintptr_t a0) {
        const CabacEngineTables& t = kCabacEngineTables;
        uint64_t s = v & 0xFEu;
        const uint64_t at = 4 * s + (range >> 6);
        const uint64_t lps = t.rangeTabLPS[at];
        uint64_t r = range - lps;
        const uint64_t scaled = r << bits;
        // kPicks 2: r becomes the renormalised range, k the new bit count.
        uint64_t k = 0, kl = 0, rl = 0;
        if constexpr (kPicks == 2) {
            kl = t.rangeTabLPSShift[at];
            rl = t.rangeTabLPSRenormed[at];
            // r is 128..511 here: at most one doubling, by bit 8 (no variable shift, those
            // compete for one register, and no jump).
            k = (r >> 8) ^ 1;
            r += r & (0 - k);
            // k and kl become the new bit counts (bits is then not live across the pick).
            k = uint64_t(int64_t(bits)) - k;
            kl = uint64_t(int64_t(bits)) - kl;
        }
        // On the least probable symbol: value -= scaled, r = lps, s |= 1.
#if defined(__x86_64__) && defined(__GNUC__)
        // The subtraction's borrow is the comparison.
        uint64_t rest = value;
        if constexpr (kPicks == 0) {
            asm("subq %[scaled], %[rest]\n\t"
                "cmovaeq %[rest], %[value]\n\t"
                "cmovaeq %[lps], %[r]\n\t"
                "sbbq $-1, %[s]"  // s + 1 unless value < scaled
                : [value] "+r"(value), [r] "+r"(r), [s] "+r"(s), [rest] "+&r"(rest)
                : [scaled] "r"(scaled), [lps] "r"(lps)
                : "cc");
        } else if constexpr (kPicks == 1) {
            // Bits 1-0 of s are then valMPS and 1 on the least probable symbol: their
            // parity is the bin.
            asm("subq %[scaled], %[rest]\n\t"
                "cmovaeq %[rest], %[value]\n\t"
                "cmovaeq %[lps], %[r]\n\t"
                "sbbq $-1, %[s]\n\t"
                "testl $3, %k[s]\n\t"
                "cmovnpq %[a0], %[p0]"
                : [value] "+r"(value), [r] "+r"(r), [s] "+r"(s), [rest] "+&r"(rest),
                  [p0] "+r"(p0)
                : [scaled] "r"(scaled), [lps] "r"(lps), [a0] "r"(a0)
                : "cc");
        } else {
            // Every in-out operand written before the last input is read is early-clobber.
            asm("subq %[scaled], %[rest]\n\t"
                "cmovaeq %[rest], %[value]\n\t"
                "cmovaeq %[rl], %[r]\n\t"
                "cmovaeq %[kl], %[k]\n\t"
                "sbbq $-1, %[s]\n\t"
                "testl $3, %k[s]\n\t"
                "cmovnpq %[a0], %[p0]"
                : [value] "+&r"(value), [r] "+&r"(r), [k] "+&r"(k), [s] "+&r"(s),
                  [rest] "+&r"(rest), [p0] "+r"(p0)
                : [scaled] "r"(scaled), [rl] "r"(rl), [kl] "r"(kl), [a0] "r"(a0)
                : "cc");
        }
#else
        const uint64_t m = LessMask(value, scaled) ^ ~uint64_t(0);
        value -= scaled & m;
        if constexpr (kPicks == 2) {
            r ^= (r ^ rl) & m;
            k ^= (k ^ kl) & m;
        } else {
            r ^= (r ^ lps) & m;
        }
        if constexpr (kPicks > 0) {
            // The bin is valMPS (bit 1 of s), inverted on the least probable symbol.
            const uintptr_t bm = 0 - uintptr_t(((s >> 1) ^ m) & 1u);
            p0 ^= (p0 ^ a0) & bm;
        }
        s |= m & 1u;
#endif
        const uint32_t ns = t.CabacNextState[s];
        *state = ContextState(ns);
        if constexpr (kPicks == 2) {
            range = uint32_t(r);
            bits = int32_t(k);
        } else {
            k = t.CabacRenormShift[r];
            range = uint32_t(r) << k;
            bits -= int32_t(k);
        }
        return ns;
    }

    // Bypass bin: needs 1 unread bit. Without a jump for the same reason (signs and
    // suffix bits are even coin tosses).
    uint32_t Bypass() {
        --bits;
        const uint64_t scaled = uint64_t(range) << bits;
#if defined(__x86_64__) && defined(__GNUC__)
        uint64_t rest = value;
        uint64_t bin = 0;
        asm("subq %[scaled], %[rest]\n\t"
            "cmovaeq %[rest], %[value]\n\t"
            "sbbq $-1, %[bin]"  // 1 unless value < scaled
            : [value] "+r"(value), [bin] "+r"(bin), [rest] "+&r"(rest)
            : [scaled] "r"(scaled)
            : "cc");
        return uint32_t(bin);
#else
        const uint64_t m = LessMask(value, scaled) ^ ~uint64_t(0);
        value -= scaled & m;
        return uint32_t(m) & 1u;
#endif
    }

    // All ones when a < b, else 0 (both below 2^63).
    static uint64_t LessMask(uint64_t a, uint64_t b) {
        return uint64_t(int64_t(a - b) >> 63);
    }

    // n bypass bins at once, most significant first (n <= bits, n <= 16). Bypass bins
    // are the bits of the quotient of codIOffset followed by the next n stream bits, by
    // codIRange: one division gives exactly what n single bins give.
    uint32_t BypassBlock(uint32_t n) {
        bits -= int32_t(n);
        const uint32_t q = uint32_t(value >> bits) / range;
        value -= uint64_t(q * range) << bits;
        return q;
    }

    uint32_t Terminate();
};

// Terminate bin on an offset window, its range and unread-bit count, so that it serves
// the register copy and the engine's own fields alike: 1 leaves everything but the range
// untouched.
inline uint32_t TerminateBin(uint64_t value, uint32_t& range, int32_t& bits) {
    range -= 2;
    if (value >= (uint64_t(range) << bits)) return 1;
    const uint32_t k = kCabacEngineTables.CabacRenormShift[range];
    range <<= k;
    bits -= int32_t(k);
    return 0;
}

inline uint32_t CabacBins::Terminate() { return TerminateBin(value, range, bits); }

// The residual blocks of entropy/cabac_engine.h on a window that the caller keeps across
// a macroblock's blocks and stores back once. num: the block's coded positions; field
// selects the 8x8 blocks' field significance states.
int32_t CabacResidualDc(CabacBins& e, int16_t* coeffs, const uint8_t* scan, ContextState* sig,
                        ContextState* level, uint32_t num);
int32_t CabacResidual4x4(CabacBins& e, int16_t* coeffs, const uint8_t* scan,
                         const int32_t* dequant, ContextState* sig, ContextState* level,
                         uint32_t num);
int32_t CabacResidual8x8(CabacBins& e, int16_t* coeffs, const uint8_t* scan,
                         const int32_t* dequant, ContextState* ctx_state, uint32_t field);
