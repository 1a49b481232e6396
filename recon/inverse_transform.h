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
// Two 4x4 blocks side by side, coef[0..15] at dst and coef[16..31] at dst + 4: the same
// as the single-block kernel on each.
TransformPairAddFn InvTransform4x4PairAdd_C;
TransformPairAddFn InvTransformDc4x4PairAdd_C;
