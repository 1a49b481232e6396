/*
 * Picks the residual routines once, so that callers reach them through pointers without testing
 * the choice again.
 */
#include "mb/residual_kernel_table.h"

#include "mb/residual_kernels.h"
#include "mb/sse2/residual_kernels_sse2.h"

void FillResidualKernelTable(ResidualKernelTable* t, uint32_t accel_mode, KernelChoice choice) {
    // kSse2Only and kSsse3 also take the SSE2 forms here.
    const bool sse2 = choice != KernelChoice::kPortable;
    t->InvTransform4x4ToS16 = sse2 ? InvTransform4x4ToS16 : InvTransform4x4ToS16_C;
    t->InvTransform8x8ToS16 = sse2 ? InvTransform8x8ToS16 : InvTransform8x8ToS16_C;
    t->ZeroBlock8x8S16 = (accel_mode & 1) ? NopRoutine : ZeroBlock8x8S16;
}

const ResidualKernelTable& DefaultResidualKernels() {
    // Initialised once, on the first call, even when several threads arrive together.
    static const ResidualKernelTable table = [] {
        ResidualKernelTable t{};
        FillResidualKernelTable(&t, 0, KernelChoice::kSse2);
        return t;
    }();
    return table;
}
