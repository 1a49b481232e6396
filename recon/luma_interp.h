// Luma quarter-sample interpolation, clause 8.4.2.2.1 (the entry routines of the kernel
// table), and the reduced-precision routines used for non-reference pictures without
// full quality.
#pragma once

#include "recon/kernel_types.h"

// Entry routines: src addresses G of the block's top-left sample; the footprint is
// columns -2 .. W + 2 and rows -2 .. height + 2 around it.
LumaInterpAvgFn LumaInterp16_C;
LumaInterpFn LumaInterp8_C, LumaInterp4_C;
// LumaInterp16_C's positions: [0] into the destination, [1] averaged into it.
extern const LumaPositions LumaPositions16_C[2];

// Reduced precision: every position from rounding averages of the full samples G, H
// (right), M (below) and N (below right); reads columns 0 .. W and rows 0 .. height.
// Inter prediction takes them from KernelTable slots 49 and 50.
LumaInterpAvgFn LumaInterp16_Bilinear_C;
LumaInterpFn LumaInterp8_Bilinear_C;
extern const LumaPositions LumaPositions16_Bilinear_C[2];
