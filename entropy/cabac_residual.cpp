// CABAC residual blocks (residual_block_cabac): significance map, then the levels from
// the last significant coefficient back, each written at its coefficient index as it
// is decoded. One body serves every block shape, with the shape as a compile-time
// parameter: DC and 4x4-type blocks take position i's own significance and last
// states, 8x8 blocks a table of them. DC blocks scale by 64/64, exactly the signed
// level, so that they share the 4x4 body. The engine state lives in registers for the
// whole block.
#include "entropy/cabac_bins.h"
#include "entropy/cabac_engine.h"
#include "entropy/cabac_sig8x8_tables.h"

namespace {

// DC blocks' scale: (level x 64 + 32) >> 6 is the level itself.
constexpr struct UnitScale {
    int32_t v[64];
    constexpr UnitScale() : v() {
        for (int32_t& x : v) x = 64;
    }
} kUnitScale;

// Block shapes: up to 16 coded positions with states by position, or 8x8 with the
// states from a table.
enum class Kind { k4x4,
                  k8x8 };

// The part of coeff_abs_level_minus1 after a first bin of 1: further prefix bins on
// ctx up to 14 in all (TU, cMax 14), then a zero-order Exp-Golomb suffix whose unary
// part is bounded at 16 ones. Returns the absolute level (>= 2) with at least one
// unread bit left for the sign.
[[gnu::always_inline]] inline uint32_t LevelAbove1(CabacBins& e, ContextState* ctx) {
    uint32_t k = 1;
    uintptr_t v = *ctx;
    while (k < 14) {
        e.Need(7);
        if (!e.DecisionKeep(v, ctx)) return k + 1;
        ++k;
    }
    e.Need(33);  // 16 unary bins, 16 suffix bins, the sign
    uint32_t j = 0, s = 0;
    while (j < 16 && e.Bypass()) {
        s += 1u << j;
        ++j;
    }
    s += e.BypassBlock(j);
    return 15 + s;
}

inline void Put(int16_t* coeffs, uint32_t index, uint32_t abs_level, uint32_t negative,
                const int32_t* dequant) {
    const uint32_t level = (abs_level ^ (0u - negative)) + negative;  // negative is 0 or 1
    // Products of damaged levels wrap; the low 16 bits are kept.
    const uint32_t d = level * uint32_t(dequant[index]) + 32u;
    coeffs[index] = int16_t(int32_t(d) >> 6);
}

// inc (8x8 blocks): the significance and last states of each coded position, as
// offsets from sig and from the last run 16 states after it; the other blocks use
// position i's states.
template <Kind kKind>
inline intptr_t SigInc(const Sig8x8Inc* inc, intptr_t i) {
    return kKind == Kind::k8x8 ? inc[i].sig : i;
}
template <Kind kKind>
inline intptr_t LastInc(const Sig8x8Inc* inc, intptr_t i) {
    return kKind == Kind::k8x8 ? inc[i].last : i;
}

// Significance map: writes the significant positions in scan order, the last one on
// top, each less the block's last position (so 0 or below), and returns how many there
// are. One bin per step, the significance bin of a position (t 0) or its last bin
// (t 1), so that the only jumps are the map's ends: a jump on each significance bin
// would miss about every other time. The bin picks the next step's state from the two
// candidates (this position's last bin, the next position's significance bin), both
// known before it, so that the state's load does not wait for the state table. Every
// step writes its position on top; a bin of 1 keeps it.
template <Kind kKind>
[[gnu::always_inline]] inline uintptr_t SignificanceMap(CabacBins& e, int8_t* stack, ContextState* sig,
                                                        const Sig8x8Inc* inc, uint32_t num);

// 4x4-type and DC blocks use each state at most once, so a step reads both candidate
// states (the next position's significance state, this position's last state) before
// its bin, from the position alone, and the bin picks the next step's state value
// instead of its address: no load waits for the bin. Reads stay inside the block's 32
// states (sig, then last at sig + 16).
template <>
[[gnu::always_inline]] inline uintptr_t SignificanceMap<Kind::k4x4>(CabacBins& e, int8_t* stack,
                                                                    ContextState* sig,
                                                                    const Sig8x8Inc*, uint32_t num) {
    uintptr_t n = 0;
    uintptr_t t = 0;
    const uintptr_t last = num - 1;
    intptr_t j = -intptr_t(last);
    ContextState* const sig_end = sig + last;
    uintptr_t cur = sig_end[j];
    // The map's bins need a range of 256 or more, which only a terminate bin of 1 leaves
    // short of, and no residual block follows one: this keeps a damaged caller's range
    // inside the tables.
    if (e.range < 256) [[unlikely]]
        e.range = 256;
    while (j != 0) {
        e.Need(6);
        stack[n] = int8_t(j);
        // One base for every state address (else the compiler keeps one per offset).
        ContextState* base = sig_end;
        asm(""
            : "+r"(base));
        uintptr_t next = base[j + 1];
        const uintptr_t bin = e.DecisionOnValue(cur, base + j + 16 * t, next, base[j + 16]);
        if (bin & t) return n;  // a last bin of 1: its position is on top already
        n += bin;
        t = bin;
        j += intptr_t(1 - bin);
        cur = next;
    }
    stack[n] = 0;  // the last position: significant without a bin
    return n + 1;
}

template <Kind kKind>
[[gnu::always_inline]] inline uintptr_t SignificanceMap(CabacBins& e, int8_t* stack, ContextState* sig,
                                                        const Sig8x8Inc* inc, uint32_t num) {
    uintptr_t n = 0;
    uintptr_t t = 0;
    // j: the position less the last one, counting up to 0; *_end: at the last position.
    const uintptr_t last = num - 1;
    intptr_t j = -intptr_t(last);
    const Sig8x8Inc* const inc_end = inc + (kKind == Kind::k8x8 ? last : 0);
    ContextState* const sig_end = sig + (kKind == Kind::k8x8 ? 0 : last);
    ContextState* state = sig + SigInc<kKind>(inc, 0);
    while (j != 0) {
        e.Need(6);
        stack[n] = int8_t(j);
        const uintptr_t bin = e.DecisionPick(state, state, sig_end + SigInc<kKind>(inc_end, j + 1),
                                             sig_end + 16 + LastInc<kKind>(inc_end, j));
        if (bin & t) return n;  // a last bin of 1: its position is on top already
        n += bin;
        t = bin;
        j += intptr_t(1 - bin);
    }
    stack[n] = 0;  // the last position: significant without a bin
    return n + 1;
}

template <Kind kKind>
[[gnu::noinline]] int32_t DecodeBlock(CabacBins& window, int16_t* coeffs, const uint8_t* scan,
                                      const int32_t* dequant, ContextState* sig, ContextState* level,
                                      const Sig8x8Inc* inc, uint32_t num) {
    CabacBins e = window;  // in registers for the block
    // A full window: a block seldom takes more, so the refills inside hardly ever run
    // (their jumps would miss).
    e.Fill();

    int8_t stack[64];
    uintptr_t n = SignificanceMap<kKind>(e, stack, sig, inc, num);
    const uint8_t* const scan_end = scan + (num - 1);
    const int32_t count = int32_t(n);
    uint32_t index = scan_end[stack[--n]];

    // Levels while every level so far is 1: bin 0 on contexts 1, 2, 3, 4, 4, ... Each
    // state is read once (contexts 1..3 and the first 4 are unused before in the block),
    // context 4 then kept in a register.
    uint32_t ctx1 = 1;
    uintptr_t v = level[1];
    for (;;) {
        e.Need(7);  // the first level bin and the sign
        if (e.DecisionKeep(v, level + ctx1)) break;
        Put(coeffs, index, 1, e.Bypass(), dequant);
        // Without a jump (which context comes next depends on the block's levels).
        const uintptr_t next = level[ctx1 + 1];
        const uint32_t more = ctx1 < 4 ? 1u : 0u;
        v ^= (v ^ next) & (0 - uintptr_t(more));
        ctx1 += more;
        if (n == 0) {
            window.Keep(e);
            return count;
        }
        index = scan_end[stack[--n]];
    }
    uint32_t abs_level = LevelAbove1(e, level + 5);
    Put(coeffs, index, abs_level, e.Bypass(), dequant);

    // After the first level above 1: bin 0 on context 0 (kept in a register), the others
    // on 5 + min(4, gt1).
    uint32_t ctx_gt1 = 6;
    uintptr_t v0 = level[0];
    while (n > 0) {
        index = scan_end[stack[--n]];
        e.Need(7);
        if (!e.DecisionKeep(v0, level)) {
            abs_level = 1;
        } else {
            abs_level = LevelAbove1(e, level + ctx_gt1);
            if (ctx_gt1 < 9) ++ctx_gt1;
        }
        Put(coeffs, index, abs_level, e.Bypass(), dequant);
    }
    window.Keep(e);
    return count;
}

// Coded positions of DC and 4x4-type blocks: 16 - first_scan_index (16, 15 or 4).
inline uint32_t CodedPositions(const CABAC_Parser* parser) {
    return 16 - (uint32_t(parser->first_scan_index) & 15);
}

// A block on the engine's own state.
template <Kind kKind>
inline int32_t OnEngine(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                        const int32_t* dequant, ContextState* sig, ContextState* level,
                        const Sig8x8Inc* inc, uint32_t num) {
    CabacBins e(*parser);
    const int32_t count = DecodeBlock<kKind>(e, coeffs, scan, dequant, sig, level, inc, num);
    e.Store(*parser);
    return count;
}

}  // namespace

int32_t CabacResidualDc(CabacBins& e, int16_t* coeffs, const uint8_t* scan, ContextState* sig,
                        ContextState* level, uint32_t num) {
    return DecodeBlock<Kind::k4x4>(e, coeffs, scan, kUnitScale.v, sig, level, nullptr, num);
}

int32_t CabacResidual4x4(CabacBins& e, int16_t* coeffs, const uint8_t* scan,
                         const int32_t* dequant, ContextState* sig, ContextState* level,
                         uint32_t num) {
    return DecodeBlock<Kind::k4x4>(e, coeffs, scan, dequant, sig, level, nullptr, num);
}

int32_t CabacResidual8x8(CabacBins& e, int16_t* coeffs, const uint8_t* scan,
                         const int32_t* dequant, ContextState* ctx_state, uint32_t field) {
    static_assert(kCtxLast8x8Frame - kCtxSig8x8Frame == 16);
    static_assert(kCtxLast8x8Field - kCtxSig8x8Field == 16);
    return DecodeBlock<Kind::k8x8>(e, coeffs, scan, dequant,
                                   &ctx_state[field ? kCtxSig8x8Field : kCtxSig8x8Frame],
                                   &ctx_state[kCtxLevel8x8],
                                   field ? kSig8x8CtxInc.Sig8x8FieldCtxInc : kSig8x8CtxInc.Sig8x8CtxInc,
                                   64);
}

int32_t CabacResidualDc(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                        ContextState* sig, ContextState* level) {
    return OnEngine<Kind::k4x4>(parser, coeffs, scan, kUnitScale.v, sig, level, nullptr,
                               CodedPositions(parser));
}

int32_t CabacResidual4x4(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                         const int32_t* dequant, ContextState* sig, ContextState* level) {
    return OnEngine<Kind::k4x4>(parser, coeffs, scan, dequant, sig, level, nullptr,
                                CodedPositions(parser));
}

int32_t CabacResidual8x8Frame(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                              const int32_t* dequant) {
    CabacBins e(*parser);
    const int32_t count = CabacResidual8x8(e, coeffs, scan, dequant, parser->ctx_state, 0);
    e.Store(*parser);
    return count;
}

int32_t CabacResidual8x8Field(CABAC_Parser* parser, int16_t* coeffs, const uint8_t* scan,
                              const int32_t* dequant) {
    CabacBins e(*parser);
    const int32_t count = CabacResidual8x8(e, coeffs, scan, dequant, parser->ctx_state, 1);
    e.Store(*parser);
    return count;
}

int32_t CABAC_Parser::DecodeResidualBlock(uint32_t field_flag, uint32_t ctxBlockCat,
                                          int16_t* coeffs, const uint8_t* scan,
                                          const int32_t* dequant) {
    static constexpr uint8_t kCodedPositions[5] = {16, 15, 16, 4, 15};
    switch (ctxBlockCat) {
    case 0:
    case 3:
        dequant = kUnitScale.v;
        [[fallthrough]];
    case 1:
    case 2:
    case 4:
        return OnEngine<Kind::k4x4>(this, coeffs, scan, dequant, SigContexts(ctxBlockCat, field_flag),
                                    LevelContexts(ctxBlockCat), nullptr,
                                    kCodedPositions[ctxBlockCat]);
    case 5:
        return field_flag ? CabacResidual8x8Field(this, coeffs, scan, dequant)
                          : CabacResidual8x8Frame(this, coeffs, scan, dequant);
    default:
        return 0;
    }
}
