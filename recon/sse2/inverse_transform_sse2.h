// SSE2 twins of the inverse transforms (recon/inverse_transform.h) and of the
// accelerated decoders' 16-bit residual transforms (recon/residual_kernels.h): the same
// arguments, stride rounding, coefficient clearing and, for every input, the same values.
#pragma once

#include <cstdint>

void InvHadamard4x4_SSE2(int16_t* c);
void InvTransform4x4Add_SSE2(uint8_t* dst, int stride, int16_t* coef);
void InvTransform8x8Add_SSE2(uint8_t* dst, int stride, int16_t* coef);
void InvTransformDc4x4Add_SSE2(uint8_t* dst, int stride, int16_t* coef);

void InvTransform4x4ToS16_SSE2(int16_t* dst, int stride, int16_t* coef);
void InvTransform8x8ToS16_SSE2(int16_t* dst, int stride, int16_t* coef);
