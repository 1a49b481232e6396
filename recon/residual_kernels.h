// Residual routines of the accelerated decoders: the inverse transforms write signed
// 16-bit residuals (raster order, strides in values) instead of adding them to a
// picture, with the same values as the picture-adding transforms.
#pragma once

#include <cstdint>

// stride rounded down to a multiple of 4; all 16 coefficients cleared.
void InvTransform4x4ToS16(int16_t* dst, int stride, int16_t* coef);
// stride rounded down to a multiple of 8; all 64 coefficients cleared. A coefficient
// block that is not 16-byte aligned is left alone and nothing is written.
void InvTransform8x8ToS16(int16_t* dst, int stride, int16_t* coef);
// All 16 values := (dc + 32) >> 6; nothing is cleared.
void InvTransformDc4x4ToS16(int16_t* dst, int stride, int dc);
// Zero the 4x4 (stride rounded down to even) or 8x8 (multiple of 4) values.
void ZeroBlock4x4S16(int16_t* dst, int stride);
void ZeroBlock8x8S16(int16_t* dst, int stride);
// Does nothing; the DXVA1 configuration's entry 2 of the ResidualKernelTable.
void NopRoutine(int16_t* dst, int stride);
