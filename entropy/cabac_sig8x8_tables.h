// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of 8x8 luma
// blocks by coded position, as interleaved (significance, last) pairs.
#pragma once

#include <cstdint>

struct Sig8x8Inc {
    uint8_t sig;
    uint8_t last;
};
struct Sig8x8CtxIncTables {
    // Position 63 has no bins; its {0, 0} lets a reader look one position ahead.
    Sig8x8Inc Sig8x8CtxInc[64];       // frame coded macroblocks
    Sig8x8Inc Sig8x8FieldCtxInc[64];  // field coded macroblocks
    constexpr Sig8x8CtxIncTables();
};
extern const Sig8x8CtxIncTables kSig8x8CtxInc;
