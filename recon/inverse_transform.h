// Inverse transforms of the software decoder that add the residual to the prediction
// in the picture (the inverse Hadamard of the Intra_16x16 DC values is in
// mb/dc_transforms.h).
#pragma once

#include "recon/kernel_types.h"

// stride rounded down to a multiple of 4; all 16 coefficients cleared.
TransformAddFn InvTransform4x4Add_C;
// stride rounded down to a multiple of 16; all 64 coefficients cleared.
TransformAddFn InvTransform8x8Add_C;
// Only coefficient 0 is read and cleared.
TransformAddFn InvTransformDc4x4Add_C;
