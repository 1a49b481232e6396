// SSE2 twins of the inverse transforms (recon/inverse_transform.h) and of the
// accelerated decoders' 16-bit residual transforms (recon/residual_kernels.h): the same
// arguments, stride rounding, coefficient clearing and, for every input, the same values.
#pragma once

#include "recon/kernel_types.h"

InvHadamardFn InvHadamard4x4;
TransformAddFn InvTransform4x4Add, InvTransform8x8Add, InvTransformDc4x4Add;

ResidualTransformFn InvTransform4x4ToS16, InvTransform8x8ToS16;
