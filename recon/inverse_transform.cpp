/*
 * Adds residuals to the prediction already in the picture, so dst is both input and output. The
 * full transforms build the residual in a local array before adding it with clipping, while the DC
 * forms add one value throughout. The pair forms run the single-block kernel twice.
 */
#include "recon/inverse_transform.h"

#include "mb/transform_core.h"
#include "recon/pixel_ops.h"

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
    // Rounded division by 64: a coefficient of 100 adds 132 >> 6 = 2 to each sample.
    const int dc = (static_cast<int>(coef[0]) + 32) >> 6;
    coef[0] = 0;
    for (int y = 0; y < 4; ++y, dst += stride)
        for (int x = 0; x < 4; ++x) dst[x] = Clip1(dst[x] + dc);
}

void InvTransform4x4PairAdd_C(uint8_t* dst, int stride, int16_t* coef) {
    InvTransform4x4Add_C(dst, stride, coef);
    InvTransform4x4Add_C(dst + 4, stride, coef + 16);
}

void InvTransformDc4x4PairAdd_C(uint8_t* dst, int stride, int16_t* coef) {
    InvTransformDc4x4Add_C(dst, stride, coef);
    InvTransformDc4x4Add_C(dst + 4, stride, coef + 16);
}
