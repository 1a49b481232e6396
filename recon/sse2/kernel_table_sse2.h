// The SSE2 kernels of the kernel tables, written over a table that already holds the
// portable ones; FillKernelTable and FillResidualKernelTable (recon/kernel_table.h) call
// these for KernelChoice::kSse2.
#pragma once

#include "recon/kernel_table.h"

// Every slot of the software decoder's table that has an SSE2 twin.
void InstallSse2Kernels(KernelTable* table);
// Entries 0 and 1 of the accelerated decoders' table (entry 2 has no twin).
void InstallSse2Kernels(ResidualKernelTable* table);
