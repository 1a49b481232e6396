// SSE2 twins of the residual kernels both roads share: the inverse Hadamard of the
// Intra_16x16 DC values (mb/dc_transforms.h) and the accelerated decoders' 16-bit
// residual transforms (mb/residual_kernels.h).
#pragma once

#include "mb/residual_kernel_types.h"

InvHadamardFn InvHadamard4x4;
ResidualTransformFn InvTransform4x4ToS16, InvTransform8x8ToS16;
