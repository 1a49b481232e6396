// The bins of the macroblock-header elements that run once per macroblock (mb_skip_flag,
// mb_type, sub_mb_type, the intra modes, coded_block_pattern, mb_qp_delta), inline on a CabacBins, so that the syntax
// reader decodes them in its own register session. CABAC_Parser's element decoders are these same
// routines with their own session.
#pragma once

#include <cstdint>

#include "entropy/cabac_bins.h"
#include "entropy/cabac_engine.h"

namespace cabac_bins {

// A regular bin, with one byte of refill when fewer than 8 bits are left: enough for the
// bin whatever the window held (a bin consumes at most 6), and straight-line code.
[[gnu::always_inline]] inline uint32_t Bin(CabacBins& e, ContextState* s) {
    e.RefillByte();
    return e.Decision(s);
}

// The same on a window the caller has filled (CabacBins::Need) for all the bins that follow.
template <bool kFilled>
[[gnu::always_inline]] inline uint32_t BinOn(CabacBins& e, ContextState* s) {
    if constexpr (!kFilled) e.RefillByte();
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
    if (v == 5) {
        if (!last) return 23;
        // A copy goes out of line, so that e itself stays in registers.
        CabacBins t = e;
        const uint32_t r = MbTypeBIntra(t, states);
        e = t;
        return r;
    }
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

// sub_mb_type of a P slice, 0..3.
[[gnu::always_inline]] inline uint32_t SubMbTypeP(CabacBins& e, ContextState* states) {
    ContextState* c = &states[kCtxSubMbTypeP];  // ctxIdx 21 at c[0], 22..23 at c[2..3]
    if (Bin(e, &c[0])) return 0;
    if (!Bin(e, &c[2])) return 1;
    return Bin(e, &c[3]) ? 2 : 3;
}

// sub_mb_type of a B slice, 0..12.
[[gnu::always_inline]] inline uint32_t SubMbTypeB(CabacBins& e, ContextState* states) {
    ContextState* c = &states[kCtxSubMbTypeB];  // ctxIdx 36..39
    if (!Bin(e, &c[0])) return 0;               // B_Direct_8x8
    if (!Bin(e, &c[1])) return 1 + Bin(e, &c[3]);
    if (!Bin(e, &c[2])) {
        const uint32_t f = Bin(e, &c[3]);
        return 3 + 2 * f + Bin(e, &c[3]);
    }
    if (Bin(e, &c[3])) return 11 + Bin(e, &c[3]);
    const uint32_t f = Bin(e, &c[3]);
    return 7 + 2 * f + Bin(e, &c[3]);
}

// prev_intra4x4/8x8_pred_mode_flag and rem_intra_pred_mode: -1 for flag 1, else 0..7.
[[gnu::always_inline]] inline int32_t IntraPredMode(CabacBins& e, ContextState* states) {
    if (Bin(e, &states[kCtxPrevIntraMode])) return -1;
    ContextState* c = &states[kCtxRemIntraMode];
    const uint32_t b0 = Bin(e, c);
    const uint32_t b1 = Bin(e, c);
    const uint32_t b2 = Bin(e, c);
    return int32_t(b0 + 2 * b1 + 4 * b2);
}

// intra_chroma_pred_mode 0..3 (truncated unary); a, b: condTermFlagA/B (0 or 1).
[[gnu::always_inline]] inline uint32_t IntraChromaPredMode(CabacBins& e, ContextState* states,
                                                           uint32_t a, uint32_t b) {
    ContextState* c = &states[kCtxChromaPredMode];  // ctxIdx 64..67
    if (!Bin(e, &c[a + b])) return 0;
    uint32_t r = 1;
    while (r < 3 && Bin(e, &c[3])) ++r;
    return r;
}

// coded_block_pattern from the neighbour words (CABAC_Parser::DecodeCodedBlockPattern):
// each luma bin's context from the A and B bits of its 8x8 block, inside the macroblock
// from the bins already decoded. kFilled: the window holds the bits of all six bins.
template <bool kFilled = false>
[[gnu::always_inline]] inline uint32_t CodedBlockPattern(CabacBins& e, ContextState* states,
                                                         uint32_t top_word, uint32_t left_word,
                                                         bool chroma_planes) {
    ContextState* luma = &states[kCtxCbpLuma];
    const uint32_t b0 = BinOn<kFilled>(e, &luma[((left_word >> 1) & 1) + 2 * ((top_word >> 2) & 1)]);
    const uint32_t b1 = BinOn<kFilled>(e, &luma[(1 - b0) + 2 * ((top_word >> 3) & 1)]);
    const uint32_t b2 = BinOn<kFilled>(e, &luma[((left_word >> 3) & 1) + 2 * (1 - b0)]);
    const uint32_t b3 = BinOn<kFilled>(e, &luma[(1 - b2) + 2 * (1 - b1)]);
    uint32_t r = b0 | (b1 << 1) | (b2 << 2) | (b3 << 3);
    ContextState* chroma = &states[kCtxCbpChroma];
    const uint32_t inc = ((left_word & 0x30) != 0) + 2 * ((top_word & 0x30) != 0);
    // A monochrome picture codes no chroma bins.
    if (chroma_planes && BinOn<kFilled>(e, &chroma[inc])) {
        const uint32_t inc2 = ((left_word >> 5) & 1) + 2 * ((top_word >> 5) & 1);
        r |= (1 + BinOn<kFilled>(e, &chroma[4 + inc2])) << 4;
    }
    return r;
}

// Unary count on (pair[0], then pair[1]) up to the first 0 bin, at most 52.
[[gnu::always_inline]] inline uint32_t UnaryTail(CabacBins& e, ContextState* pair) {
    if (!Bin(e, &pair[0])) return 0;
    uint32_t n = 1;
    while (n < 52 && Bin(e, &pair[1])) ++n;
    return n;
}

// mb_qp_delta, -26..+27, on the states of ctxIdx 60..63; prev_nonzero: the previous
// macroblock's mb_qp_delta was not 0.
[[gnu::always_inline]] inline int32_t MbQpDelta(CabacBins& e, ContextState* states,
                                                bool prev_nonzero) {
    ContextState* c = &states[kCtxMbQpDelta];
    if (!Bin(e, &c[prev_nonzero ? 1 : 0])) return 0;
    const uint32_t k = UnaryTail(e, &c[2]);
    const int32_t r = int32_t((k + 2) >> 1);
    return (k & 1) ? -r : r;
}

}  // namespace cabac_bins
