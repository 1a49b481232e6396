/*
 * Builds at compile time the context increments of the significance and last flags of 8x8 blocks,
 * pairing the two in one entry so that a reader fetches both with one index. The frame and field
 * tables differ only in the significance half, as both take the other half from kLast.
 */
#include "entropy/cabac_sig8x8_tables.h"

namespace {

// Table 9-43, significant_coeff_flag of frame coded macroblocks, levelListIdx 0..62.
// clang-format off
constexpr uint8_t kSigFrame[63] = {
    0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,
    4,  4,  4,  4,  3,  3,  6,  7,  7,  7,  8,  9,  10, 9,  8,  7,
    7,  6,  11, 12, 13, 11, 6,  7,  8,  9,  14, 10, 9,  8,  6,  11,
    12, 13, 11, 6,  9,  14, 10, 9,  11, 12, 13, 11, 14, 10, 12,
};

// Table 9-43, significant_coeff_flag of field coded macroblocks.
constexpr uint8_t kSigField[63] = {
    0,  1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,
    6,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11,
    9,  9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  13, 13, 9,
    9,  10, 10, 8,  13, 13, 9,  9,  10, 10, 14, 14, 14, 14, 14,
};

// Table 9-43, last_significant_coeff_flag (frame and field coded).
constexpr uint8_t kLast[63] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8,
};
// clang-format on

}  // namespace

constexpr Sig8x8CtxIncTables::Sig8x8CtxIncTables() : Sig8x8CtxInc(), Sig8x8FieldCtxInc() {
    for (int i = 0; i < 63; ++i) {
        // Position 2 becomes {2, 1} here and {1, 1} in the field table.
        Sig8x8CtxInc[i] = {kSigFrame[i], kLast[i]};
        Sig8x8FieldCtxInc[i] = {kSigField[i], kLast[i]};
    }
    Sig8x8CtxInc[63] = Sig8x8FieldCtxInc[63] = {0, 0};
}

// The header's extern declaration gives this constexpr object external linkage, without which
// other files could not link to it.
constexpr Sig8x8CtxIncTables kSig8x8CtxInc;
