// The accelerated decoders' table of residual routines, filled once by each decoder
// before its workers start and only read afterwards.
#pragma once

#include <cstdint>

#include "mb/residual_kernel_types.h"

struct ResidualKernelTable {
    ResidualTransformFn* InvTransform4x4ToS16;  // 0
    ResidualTransformFn* InvTransform8x8ToS16;  // 1
    ResidualZeroFn* ZeroBlock8x8S16;            // 2: NopRoutine in DXVA1 mode; no caller
};

// Writes the three entries as FillKernelTable chooses its kernels (the SSE2 forms unless
// choice is kPortable); bit 0 of accel_mode (DXVA1) puts NopRoutine in entry 2.
void FillResidualKernelTable(ResidualKernelTable* table, uint32_t accel_mode, KernelChoice choice);

// The SSE2 forms (DXVA2 entry 2), filled once: for callers that were given no table.
const ResidualKernelTable& DefaultResidualKernels();
