// The bins of the macroblock-header elements that run once per macroblock (mb_skip_flag,
// mb_type), inline on a CabacBins, so that the syntax reader decodes a macroblock's
// header in one register session. CABAC_Parser's element decoders are these same
// routines with their own session.
#pragma once

#include <cstdint>

#include "entropy/cabac_bins.h"
#include "entropy/cabac_engine.h"

namespace cabac_bins {

// A regular bin with the window refilled to 16 bits first.
[[gnu::always_inline]] inline uint32_t Bin(CabacBins& e, ContextState* s) {
    e.Refill();
    return e.Decision(s);
}

// The same with the least refill: one byte when fewer than 8 bits are left.
[[gnu::always_inline]] inline uint32_t ShortBin(CabacBins& e, ContextState* s) {
    e.RefillByte();
    return e.Decision(s);
}

// I_16x16 part of an intra mb_type after its I_NxN / I_PCM bins: cbp luma bin on c1,
// chroma bins on c2 (and c2 again or c3 for the second chroma bin), prediction mode on
// c3 / c4. Returns 12 x luma + chroma part + prediction mode, 0-based.
inline uint32_t I16x16Suffix(CabacBins& e, ContextState* luma, ContextState* chroma,
                             ContextState* chroma2, ContextState* mode0, ContextState* mode1) {
    uint32_t r = 12 * Bin(e, luma);
    if (Bin(e, chroma)) r += 4 + 4 * Bin(e, chroma2);
    r += 2 * Bin(e, mode0);
    r += Bin(e, mode1);
    return r;
}

// The intra tail of a B mb_type (prefix 111101): I_PCM (48) or I_16x16 (24 + suffix), on
// the states of ctxIdx 18..20, which serve ctxIdx 33..35 of B slices (the I_16x16
// suffix rule of MbTypeP below). Rare: out of line.
[[gnu::cold, gnu::noinline]] inline uint32_t MbTypeBIntra(CabacBins& e, ContextState* states) {
    ContextState* s = &states[kCtxMbTypePSuffix];
    e.Refill();
    if (e.Terminate()) return 48;
    return 24 + I16x16Suffix(e, &s[1], &s[2], &s[2], &s[3], &s[3]);
}

// mb_type of a B slice, 0..48, after mb_skip_flag 0. a, b: condTermFlagA/B (0 or 1).
// The four bins after the two-bin prefix 11 all take ctxIdx 32: their value is read as
// one number, and only the rare values go on with a branch of their own.
[[gnu::always_inline]] inline uint32_t MbTypeB(CabacBins& e, ContextState* states, uint32_t a,
                                               uint32_t b) {
    ContextState* c = &states[kCtxMbTypeBBins];           // ctxIdx 30, 31, 32
    if (!Bin(e, &states[kCtxMbTypeB + a + b])) return 0;  // B_Direct_16x16
    if (!Bin(e, &c[0])) return 1 + Bin(e, &c[2]);         // B_L0_16x16 / B_L1_16x16
    const uint32_t long_form = Bin(e, &c[1]);
    uint32_t v = Bin(e, &c[2]);
    v = 2 * v + Bin(e, &c[2]);
    v = 2 * v + Bin(e, &c[2]);
    if (!long_form) return 3 + v;  // 3..10
    // 12 + 2 v plus one more bin, except 24 (B_L1_L0_8x16: 11), 26 (B_8x8: 22) and the
    // intra prefix 28 + 1; 22 + bin is 23 + bin.
    switch (v) {
    case 6: return 11;
    case 7: return 22;
    default: break;
    }
    const uint32_t last = Bin(e, &c[2]);
    if (v == 5) return last ? MbTypeBIntra(e, states) : 23;
    return 12 + 2 * v + last;
}

// mb_type of a P slice plus 1 (1..4 inter, 6..31 intra), after mb_skip_flag 0. In the
// I_16x16 suffix of P and B slices the second chroma bin and the first mode bin share
// one context, the second mode bin the next.
[[gnu::always_inline]] inline uint32_t MbTypeP(CabacBins& e, ContextState* states) {
    ContextState* c = &states[kCtxMbTypeP];  // ctxIdx 14..16, then 17..20 at c + 3
    if (!Bin(e, &c[0])) {
        if (Bin(e, &c[1])) return 3 - Bin(e, &c[3]);  // P_L0_L0_16x8 / P_L0_L0_8x16, plus 1
        return 1 + 3 * Bin(e, &c[2]);                 // P_L0_16x16 / P_8x8, plus 1
    }
    if (!Bin(e, &c[3])) return 6;  // I_NxN
    e.Refill();
    if (e.Terminate()) return 31;  // I_PCM
    return 7 + I16x16Suffix(e, &c[4], &c[5], &c[5], &c[6], &c[6]);
}

}  // namespace cabac_bins
