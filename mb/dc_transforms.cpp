#include "mb/dc_transforms.h"

#include "mb/transform_core.h"

namespace {

using transform_detail::Wrap;

// Products wrap modulo 2^32 (unsigned arithmetic) instead of overflowing.
inline int32_t Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

template <int kStep>
void ChromaDc(int16_t* c, int s) {
    const int32_t c0 = c[0], c1 = c[kStep], c2 = c[2 * kStep], c3 = c[3 * kStep];
    // Clause 8.5.11.1: f = [1 1; 1 -1] c [1 1; 1 -1], f_ij going to block 2i + j.
    // Four named values, not an array and a loop: g++ packs such an array into a vector,
    // spills it and walks it in a loop that is not unrolled (a branch per value).
    const int32_t s01 = c0 + c1, d01 = c0 - c1, s23 = c2 + c3, d23 = c2 - c3;
    c[0] = static_cast<int16_t>(Mul32(s01 + s23, s) >> 7);
    c[kStep] = static_cast<int16_t>(Mul32(d01 + d23, s) >> 7);
    c[2 * kStep] = static_cast<int16_t>(Mul32(s01 - s23, s) >> 7);
    c[3 * kStep] = static_cast<int16_t>(Mul32(d01 - d23, s) >> 7);
}

}  // namespace

void ScaleCoeffs16(int16_t* c, int s) {
    for (int i = 0; i < 16; ++i) {
        const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(Mul32(c[i], s)) + 128u);
        c[i] = static_cast<int16_t>(p >> 8);
    }
}

void InvChromaDC2x2_Strided(int16_t* blk, int s) { ChromaDc<16>(blk, s); }

void InvChromaDC2x2(int16_t* c, int s) { ChromaDc<1>(c, s); }

// Clause 8.5.10: f = H c H with H the 4x4 Hadamard matrix; the input is transposed
// (value 4x + y is grid column x, row y), the output in raster order. Results wrap to
// 16 bits; no scaling here.
void InvHadamard4x4_C(int16_t* c) {
    int16_t t[16];
    // First pass along each grid row i over its columns j (input value 4j + i).
    for (int i = 0; i < 4; ++i) {
        const int16_t a = c[i], b = c[4 + i], d = c[8 + i], e = c[12 + i];
        const int16_t s0 = Wrap(a + b), s1 = Wrap(a - b), s2 = Wrap(d + e), s3 = Wrap(d - e);
        t[4 * i + 0] = Wrap(s0 + s2);
        t[4 * i + 1] = Wrap(s0 - s2);
        t[4 * i + 2] = Wrap(s1 - s3);
        t[4 * i + 3] = Wrap(s1 + s3);
    }
    // Second pass down each column.
    for (int j = 0; j < 4; ++j) {
        const int16_t a = t[j], b = t[4 + j], d = t[8 + j], e = t[12 + j];
        const int16_t s0 = Wrap(a + b), s1 = Wrap(a - b), s2 = Wrap(d + e), s3 = Wrap(d - e);
        c[0 + j] = Wrap(s0 + s2);
        c[4 + j] = Wrap(s0 - s2);
        c[8 + j] = Wrap(s1 - s3);
        c[12 + j] = Wrap(s1 + s3);
    }
}
