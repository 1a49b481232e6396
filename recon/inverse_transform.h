// Inverse transforms of the software decoder that add the residual to the prediction
// in the picture, and the inverse Hadamard of the Intra_16x16 DC values.
#pragma once

#include <cstdint>

void InvHadamard4x4(int16_t* c);
// stride rounded down to a multiple of 4; all 16 coefficients cleared.
void InvTransform4x4Add(uint8_t* dst, int stride, int16_t* coef);
// stride rounded down to a multiple of 16; all 64 coefficients cleared.
void InvTransform8x8Add(uint8_t* dst, int stride, int16_t* coef);
// Only coefficient 0 is read and cleared.
void InvTransformDc4x4Add(uint8_t* dst, int stride, int16_t* coef);
