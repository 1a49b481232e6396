// Residual routines of the accelerated decoders (portable forms): the inverse transforms
// write signed 16-bit residuals (raster order, strides in values) instead of adding them
// to a picture, with the same values as the software decoder's picture-adding transforms
// (both compute through mb/transform_core.h).
#pragma once

#include "mb/residual_kernel_types.h"

// stride rounded down to a multiple of 4; all 16 coefficients cleared.
ResidualTransformFn InvTransform4x4ToS16_C;
// stride rounded down to a multiple of 8; all 64 coefficients cleared. Callers give
// 16-byte-aligned coefficient blocks (asserted in debug builds; any other block is
// transformed all the same).
ResidualTransformFn InvTransform8x8ToS16_C;
// All 16 values := (dc + 32) >> 6; nothing is cleared.
void InvTransformDc4x4ToS16(int16_t* dst, int stride, int dc);
// Zero the 4x4 (stride rounded down to even) or 8x8 (multiple of 4) values.
ResidualZeroFn ZeroBlock4x4S16, ZeroBlock8x8S16;
// Does nothing; the DXVA1 configuration's entry 2 of the ResidualKernelTable.
ResidualZeroFn NopRoutine;
