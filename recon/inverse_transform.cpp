#include "recon/inverse_transform.h"

#include "recon/pixel_ops.h"
#include "recon/transform_core.h"

using transform_detail::Wrap;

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

template <int N>
static inline void AddResidual(uint8_t* dst, int stride, const int* r) {
    for (int y = 0; y < N; ++y, dst += stride)
        for (int x = 0; x < N; ++x) dst[x] = Clip1(dst[x] + r[N * y + x]);
}

void InvTransform4x4Add_C(uint8_t* dst, int stride, int16_t* coef) {
    int r[16];
    transform_detail::InverseResidual<4>(coef, r);
    AddResidual<4>(dst, stride & ~3, r);
}

void InvTransform8x8Add_C(uint8_t* dst, int stride, int16_t* coef) {
    int r[64];
    transform_detail::InverseResidual<8>(coef, r);
    AddResidual<8>(dst, stride & ~15, r);
}

void InvTransformDc4x4Add_C(uint8_t* dst, int stride, int16_t* coef) {
    const int dc = (static_cast<int>(coef[0]) + 32) >> 6;
    coef[0] = 0;
    for (int y = 0; y < 4; ++y, dst += stride)
        for (int x = 0; x < 4; ++x) dst[x] = Clip1(dst[x] + dc);
}
