// Fills of the kernel tables with the SSE2 kernels: what the decoders install. The
// portable fills (recon/kernel_table.h) stay for the tests that compare both.
#pragma once

#include <cstdint>

#include "recon/kernel_table.h"

// Writes every slot of the software decoder's table: SSE2 kernels where they exist,
// the portable ones elsewhere.
void FillKernelTableSse2(KernelTable* table);

// The accelerated decoders' three entries; bit 0 of accel_mode (DXVA1) puts NopRoutine
// in entry 2, as FillResidualKernelTable does.
void FillResidualKernelTableSse2(ResidualKernelTable* table, uint32_t accel_mode);
