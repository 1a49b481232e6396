// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of 8x8 luma
// blocks by coded position, as interleaved (significance, last) pairs.
#pragma once

#include <cstdint>

struct Sig8x8Inc {
    uint8_t sig;
    uint8_t last;
};
struct Sig8x8CtxIncTables {
    Sig8x8Inc Sig8x8CtxInc[63];       // frame coded macroblocks
    Sig8x8Inc Sig8x8FieldCtxInc[63];  // field coded macroblocks
    constexpr Sig8x8CtxIncTables();
};
extern const Sig8x8CtxIncTables kSig8x8CtxInc;
