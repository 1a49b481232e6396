// CABAC syntax-element decoders of the macroblock layer (binarisations of clause
// 9.3.2, context increments of clause 9.3.3.1). Each works on register copies of the
// engine and refills before every regular bin.
#include <bit>
#include <cstring>

#include "entropy/block_cache_pos.h"
#include "entropy/cabac_bins.h"
#include "entropy/cabac_element_bins.h"
#include "entropy/cabac_engine.h"

using cabac_bins::Bin;
using cabac_bins::I16x16Suffix;

namespace {

inline uint32_t Flag(uint32_t v) { return v != 0 ? 1u : 0u; }

// States of bin 0 of an mvd component (ctxIdxInc 0, 1, 2 at offsets 0, 2, 3) from the
// sum of the neighbours' absolute components.
// clang-format off
constexpr uint8_t kMvdBin0State[34] = {0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                       2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3};
// clang-format on
inline uint32_t MvdBin0State(int32_t sum) { return kMvdBin0State[sum < 33 ? sum : 33]; }

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Prefix state of mvd prefix bin 1..8.
constexpr uint8_t kMvdPrefixState[9] = {0, 0, 1, 2, 3, 3, 3, 3, 3};

// One mvd component: prefix TU (cMax 9) on bin0 and the four prefix states, then a
// third-order Exp-Golomb suffix and the sign in bypass bins. Needs no unread bits on
// entry; a regular bin leaves at least 2, enough for the sign.
inline int16_t MvdComponent(CabacBins& e, ContextState* bin0, ContextState* prefix) {
    if (!Bin(e, bin0)) return 0;
    uint32_t mag = 1;
    for (;;) {
        if (!Bin(e, &prefix[kMvdPrefixState[mag]])) break;
        if (++mag == 9) {
            // The unary part is bounded where k reaches 16: legal mvd need k <= 14.
            e.Refill();
            uint32_t k = 3;
            while (k < 16 && e.Bypass()) ++k;
            e.Refill();
            mag += (1u << k) - 8 + e.BypassBlock(k);
            e.RefillByte();
            break;
        }
    }
    // The sign without a branch: it is as often one as the other.
    --e.bits;
    uint32_t scaled = e.range << e.bits;
    uint32_t neg = 0u - uint32_t(e.value >= scaled);
    e.value -= scaled & neg;
    return int16_t((mag ^ neg) - neg);
}

}  // namespace

// --- mb_skip_flag ---

uint32_t CABAC_Parser::DecodeMbCodedP(uint32_t condTermFlagA, uint32_t condTermFlagB) {
    CabacBins e(*this);
    uint32_t skip = Bin(e, &ctx_state[kCtxMbSkipP + Flag(condTermFlagA) + Flag(condTermFlagB)]);
    e.Store(*this);
    if (skip) prev_mb_qp_delta = 0;
    return skip ^ 1u;
}

uint32_t CABAC_Parser::DecodeMbCodedB(uint32_t condTermFlagA, uint32_t condTermFlagB) {
    CabacBins e(*this);
    uint32_t skip = Bin(e, &ctx_state[kCtxMbSkipB + Flag(condTermFlagA) + Flag(condTermFlagB)]);
    e.Store(*this);
    if (skip) prev_mb_qp_delta = 0;
    return skip ^ 1u;
}

uint32_t CABAC_Parser::DecodeMbSkipFlag(uint32_t condTermFlagA, uint32_t condTermFlagB,
                                        StreamReader*, int32_t slice_kind) {
    return slice_kind == 1 ? DecodeMbCodedB(condTermFlagA, condTermFlagB)
                           : DecodeMbCodedP(condTermFlagA, condTermFlagB);
}

// --- mb_type ---

uint32_t CABAC_Parser::DecodeMbType_I(uint32_t condTermFlagA, uint32_t condTermFlagB) {
    CabacBins e(*this);
    uint32_t r;
    ContextState* c = &ctx_state[kCtxMbTypeIBins];  // ctxIdx 6..10
    if (!Bin(e, &ctx_state[kCtxMbTypeI + Flag(condTermFlagA) + Flag(condTermFlagB)])) {
        r = 0;  // I_NxN
    } else {
        e.Refill();
        if (e.Terminate()) {
            r = 25;  // I_PCM
        } else {
            r = 1 + I16x16Suffix(e, &c[0], &c[1], &c[2], &c[3], &c[4]);
        }
    }
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeMbType_P(uint32_t, uint32_t) {
    CabacBins e(*this);
    const uint32_t r = cabac_bins::MbTypeP(e, ctx_state);
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeMbType_B(uint32_t condTermFlagA, uint32_t condTermFlagB) {
    CabacBins e(*this);
    const uint32_t r = cabac_bins::MbTypeB(e, ctx_state, Flag(condTermFlagA), Flag(condTermFlagB));
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeMbType(uint32_t condTermFlagA, uint32_t condTermFlagB,
                                    StreamReader*, int32_t slice_kind) {
    if (slice_kind == 2) return DecodeMbType_I(condTermFlagA, condTermFlagB);
    if (slice_kind == 1) return DecodeMbType_B(condTermFlagA, condTermFlagB);
    return DecodeMbType_P();
}

// --- sub_mb_type ---

uint32_t CABAC_Parser::DecodeSubMbTypeP() {
    CabacBins e(*this);
    const uint32_t r = cabac_bins::SubMbTypeP(e, ctx_state);
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeSubMbTypeB() {
    CabacBins e(*this);
    const uint32_t r = cabac_bins::SubMbTypeB(e, ctx_state);
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeSubMbType(StreamReader*, int32_t slice_kind) {
    return slice_kind == 1 ? DecodeSubMbTypeB() : DecodeSubMbTypeP();
}

// --- flags ---

uint32_t CABAC_Parser::DecodeMbFieldFlag(uint32_t condTermFlagA, uint32_t condTermFlagB,
                                         StreamReader*) {
    CabacBins e(*this);
    uint32_t r = Bin(e, &ctx_state[kCtxMbFieldFlag + Flag(condTermFlagA) + Flag(condTermFlagB)]);
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeTransformSize8x8Flag(uint32_t condTermFlagA,
                                                  uint32_t condTermFlagB) {
    CabacBins e(*this);
    uint32_t r =
        Bin(e, &ctx_state[kCtxTransform8x8 + Flag(condTermFlagA) + Flag(condTermFlagB)]);
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::PeekBottomMbFieldFlag(int32_t slice_kind, int32_t inferred_flag,
                                             uint32_t skipCondTermFlagA,
                                             uint32_t skipCondTermFlagB,
                                             uint32_t fieldCondTermFlagA,
                                             uint32_t fieldCondTermFlagB, StreamReader*) {
    // Only these states and the engine words change below.
    const int skip_states = slice_kind == 1 ? kCtxMbSkipB : kCtxMbSkipP;
    ContextState saved_skip[3], saved_field[3];
    std::memcpy(saved_skip, &ctx_state[skip_states], 3);
    std::memcpy(saved_field, &ctx_state[kCtxMbFieldFlag], 3);
    const uint32_t v = value, range = codIRange, held = held_offset;
    const int32_t bits = bit_count;
    const uint8_t* next = next_byte;

    uint32_t result;
    if (DecodeMbSkipFlag(skipCondTermFlagA, skipCondTermFlagB, nullptr, slice_kind))
        result = DecodeMbFieldFlag(fieldCondTermFlagA, fieldCondTermFlagB);
    else
        result = uint32_t(inferred_flag);  // prev_mb_qp_delta stays 0

    std::memcpy(&ctx_state[skip_states], saved_skip, 3);
    std::memcpy(&ctx_state[kCtxMbFieldFlag], saved_field, 3);
    value = v;
    codIRange = range;
    held_offset = held;
    bit_count = bits;
    next_byte = next;
    return result;
}

// --- intra modes ---

int32_t CABAC_Parser::DecodeIntraPredMode() {
    CabacBins e(*this);
    const int32_t r = cabac_bins::IntraPredMode(e, ctx_state);
    e.Store(*this);
    return r;
}

uint32_t CABAC_Parser::DecodeIntraChromaPredMode(uint32_t condTermFlagA, uint32_t condTermFlagB) {
    CabacBins e(*this);
    const uint32_t r = cabac_bins::IntraChromaPredMode(e, ctx_state, Flag(condTermFlagA), Flag(condTermFlagB));
    e.Store(*this);
    return r;
}

// --- ref_idx, mvd ---

uint32_t CABAC_Parser::DecodeUnaryTail(ContextState* pair) {
    CabacBins e(*this);
    const uint32_t n = cabac_bins::UnaryTail(e, pair);
    e.Store(*this);
    return n;
}

uint32_t CABAC_Parser::DecodeRefIdx2(const int8_t* ref_cache, const int8_t* direct_cache,
                                     int32_t slice_kind, uint32_t block) {
    const uint32_t p = BlockCachePos[block & 15];
    uint32_t a = ref_cache[p - 1] > 0;
    uint32_t b = ref_cache[p - 8] > 0;
    if (slice_kind == 1) {
        // A direct-predicted neighbour counts as reference 0.
        a &= direct_cache[p - 1] == 0;
        b &= direct_cache[p - 8] == 0;
    }
    // Unary on the neighbour state, then states 4 and 5 (the last up to 53).
    ContextState* c = &ctx_state[kCtxRefIdx];
    CabacBins e(*this);
    uint32_t r = 0;
    if (Bin(e, &c[a + 2 * b])) {
        r = 1;
        if (Bin(e, &c[4])) {
            r = 2;
            while (r < 53 && Bin(e, &c[5])) ++r;
        }
    }
    e.Store(*this);
    return r;
}

void CABAC_Parser::DecodeMvd(const int16_t* mvd_cache, uint32_t list, int16_t* out,
                             uint32_t block) {
    static_assert(kCtxMvdY - kCtxMvdX == 5 && kCtxMvdYPrefix - kCtxMvdXPrefix == 5);
    const uint32_t p = BlockCachePos[block & 15];
    const int16_t* m = mvd_cache + 80 * (list & 1);
    const int16_t* a = m + 2 * (p - 1);
    const int16_t* b = m + 2 * (p - 8);
    const int32_t sum[2] = {Abs(a[0]) + Abs(b[0]), Abs(a[1]) + Abs(b[1])};
    CabacBins e(*this);
    // One copy of the component decoder for both: half the code, no slower.
    uint32_t pair = 0;
#pragma GCC unroll 1
    for (uint32_t c = 0; c < 2; ++c)
        pair |= uint32_t(uint16_t(MvdComponent(e, &ctx_state[kCtxMvdX + 5 * c + MvdBin0State(sum[c])],
                                               &ctx_state[kCtxMvdXPrefix + 5 * c])))
                << (16 * c);
    e.Store(*this);
    // Both components in one store: the callers read them back as one word, which two
    // halfword stores cannot forward to.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &pair, 4);
    } else {
        out[0] = int16_t(pair & 0xFFFFu);
        out[1] = int16_t(pair >> 16);
    }
}

// --- coded_block_pattern, mb_qp_delta, end of slice ---

uint32_t CABAC_Parser::DecodeCodedBlockPattern(uint32_t top_word, uint32_t left_word, bool chroma_planes) {
    CabacBins e(*this);
    const uint32_t r = cabac_bins::CodedBlockPattern(e, ctx_state, top_word, left_word, chroma_planes);
    e.Store(*this);
    if (r == 0) prev_mb_qp_delta = 0;
    return r;
}

int32_t CABAC_Parser::DecodeMbQpDelta() {
    CabacBins e(*this);
    const int32_t r = cabac_bins::MbQpDelta(e, ctx_state, prev_mb_qp_delta != 0);
    e.Store(*this);
    prev_mb_qp_delta = r;
    return r;
}

uint32_t CABAC_Parser::DecodeEndOfSlice(StreamReader*, uint32_t may_end) {
    if (!may_end) return 0;
    return DecodeTerminate();
}

// --- coded_block_flag ---

uint32_t CABAC_Parser::DecodeCodedBlockFlag(uint32_t wordB, uint32_t wordA,
                                            const uint8_t* flag_cache, int32_t ctxBlockCat,
                                            int32_t block) {
    uint32_t inc;
    switch (ctxBlockCat) {
    case 0:
        inc = ((wordA >> 8) & 1) + 2 * ((wordB >> 8) & 1);
        break;
    case 3: {
        uint32_t bit = 7 - (uint32_t(block) & 1);
        inc = ((wordA >> bit) & 1) + 2 * ((wordB >> bit) & 1);
        break;
    }
    case 1:
    case 2:
    case 4: {
        uint32_t p = BlockCachePos[uint32_t(block) % 24];
        inc = Flag(flag_cache[p - 1]) + 2 * Flag(flag_cache[p - 8]);
        break;
    }
    default:
        return 1;  // 8x8 luma blocks of 4:2:0 carry no flag: it is inferred to be 1
    }
    CabacBins e(*this);
    uint32_t r = Bin(e, &ctx_state[kCtxCodedBlockFlag + 4 * ctxBlockCat + inc]);
    e.Store(*this);
    return r;
}
