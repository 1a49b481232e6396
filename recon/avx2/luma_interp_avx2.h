// AVX2 forms of the exact luma interpolation (recon/luma_interp.h): the same arguments,
// footprint and samples as their portable twins. Only for processors with AVX2
// (FillKernelTable checks); the rest of the library stays on SSE2.
#pragma once

#include "recon/kernel_types.h"

LumaInterpAvgFn LumaInterp16_Avx2;
LumaInterpFn LumaInterp8_Avx2;
extern const LumaPositions LumaPositions16_Avx2[2];  // [0] into dst, [1] averaged into it

// The 16-wide reduced-precision routine (recon/luma_interp.h) two rows a step.
LumaInterpAvgFn LumaInterp16_Bilinear_Avx2;
extern const LumaPositions LumaPositions16_Bilinear_Avx2[2];
