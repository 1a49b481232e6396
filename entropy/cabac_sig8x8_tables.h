// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag by coded
// position, as interleaved (significance, last) pairs: of 8x8 luma blocks, and of the
// other blocks (position i on both), so that one residual body reads either.
#pragma once

#include <cstdint>

struct Sig8x8Inc {
    uint8_t sig;
    uint8_t last;
};
struct Sig8x8CtxIncTables {
    Sig8x8Inc Sig8x8CtxInc[63];       // frame coded macroblocks
    Sig8x8Inc Sig8x8FieldCtxInc[63];  // field coded macroblocks
    Sig8x8Inc Block4x4CtxInc[15];     // DC and 4x4-type blocks
    constexpr Sig8x8CtxIncTables();
};
extern const Sig8x8CtxIncTables kSig8x8CtxInc;
