/*
 * Scales luma and chroma DC values in place; the two chroma entry points share one template and
 * differ only in the distance between coefficients.
 */
#include "recon/dc_transforms.h"

namespace {

// Products wrap modulo 2^32 (unsigned arithmetic) instead of overflowing.
inline int32_t Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

template <int kStep>
void ChromaDc(int16_t* c, int s) {
    // All four inputs are read first, since the results overwrite them.
    const int32_t c0 = c[0], c1 = c[kStep], c2 = c[2 * kStep], c3 = c[3 * kStep];
    // Clause 8.5.11.1: f = [1 1; 1 -1] c [1 1; 1 -1], f_ij going to block 2i + j.
    const int32_t f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3,
                          c0 - c1 - c2 + c3};
    // No rounding term: f = -1 with s = 160 gives -160 >> 7 = -2.
    for (int k = 0; k < 4; ++k) c[k * kStep] = static_cast<int16_t>(Mul32(f[k], s) >> 7);
}

}  // namespace

void ScaleCoeffs16(int16_t* c, int s) {
    for (int i = 0; i < 16; ++i) {
        // The rounding term is added unsigned so that it wraps too; c = 3 with s = 160 gives 608
        // >> 8 = 2.
        const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(Mul32(c[i], s)) + 128u);
        c[i] = static_cast<int16_t>(p >> 8);
    }
}

void InvChromaDC2x2_Strided(int16_t* blk, int s) { ChromaDc<16>(blk, s); }

void InvChromaDC2x2(int16_t* c, int s) { ChromaDc<1>(c, s); }
