// The AVX2 form of the 8-wide chroma interpolation (recon/chroma_interp.h): the same
// arguments and samples as its portable twin. Only for processors with AVX2
// (FillKernelTable checks); the rest of the library stays on SSE2.
#pragma once

#include "recon/kernel_types.h"

// Cb in the low half and Cr in the high half of one 256-bit register, so that one
// multiply-add serves both planes of a row. With xFrac non-zero it reads 16 samples of
// each source row, as ChromaInterp8_Ssse3 does; with xFrac zero 8.
ChromaInterpAvgFn ChromaInterp8_Avx2;
// Its kinds as kernels of their own (recon/kernel_types.h): [0] into the destination,
// [1] averaged into it.
extern const ChromaKinds ChromaKinds8_Avx2[2];
