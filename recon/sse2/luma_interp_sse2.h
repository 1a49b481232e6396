// SSE2 twins of the exact luma quarter-sample interpolation (recon/luma_interp.h): the same
// arguments and, for every input, the same samples, the centre position included. They
// read only the footprint of the position (columns -2 .. W + 2 and rows -2 .. height + 2
// around G at most) and write only the block.
#pragma once

#include "recon/kernel_types.h"

LumaInterpAvgFn LumaInterp16;
LumaInterpFn LumaInterp8, LumaInterp4;
// Each 16-wide entry's positions: [0] into the destination, [1] averaged into it.
extern const LumaPositions LumaPositions16[2];

// The same samples as LumaInterp16 and LumaInterp8 with SSSE3's byte multiply-add for
// the tap sums; only for processors that have SSSE3 (FillKernelTable checks).
LumaInterpAvgFn LumaInterp16_Ssse3;
LumaInterpFn LumaInterp8_Ssse3;
extern const LumaPositions LumaPositions16_Ssse3[2];

// Twins of the reduced-precision routines (recon/sse2/luma_bilinear_sse2.cpp).
LumaInterpAvgFn LumaInterp16_Bilinear;
LumaInterpFn LumaInterp8_Bilinear;
extern const LumaPositions LumaPositions16_Bilinear[2];
