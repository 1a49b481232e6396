// SSE2 twins of the picture-adding inverse transforms (recon/inverse_transform.h): the
// same arguments, stride rounding, coefficient clearing and, for every input, the same
// values. The inverse Hadamard and the 16-bit residual transforms are in
// mb/sse2/residual_kernels_sse2.h.
#pragma once

#include "recon/kernel_types.h"

TransformAddFn InvTransform4x4Add, InvTransform8x8Add, InvTransformDc4x4Add;
TransformPairAddFn InvTransform4x4PairAdd, InvTransformDc4x4PairAdd;
