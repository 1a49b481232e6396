// SSE2 twins of the chroma interpolation kernels (recon/chroma_interp.h): the same
// arguments and samples. With a non-zero fraction the 8- and 4-wide kernels read the 9
// and 8 samples of rows + 1 source rows, the 2-wide one 4 samples.
#pragma once

#include "recon/kernel_types.h"

ChromaInterpAvgFn ChromaInterp8;
ChromaInterpFn ChromaInterp4, ChromaInterp2;
// The 8-wide kernels by kind (recon/kernel_types.h): [0] into the destination, [1]
// averaged into it.
extern const ChromaKinds ChromaKinds8[2];

// The same samples as ChromaInterp8 through SSSE3's byte multiply-add; only for
// processors that have SSSE3 (FillKernelTable checks). With xFrac non-zero it reads 16
// samples of each source row.
ChromaInterpAvgFn ChromaInterp8_Ssse3;
extern const ChromaKinds ChromaKinds8_Ssse3[2];
// The same samples as ChromaInterp4 through the byte multiply-add, on SSSE3 only; it
// reads what ChromaInterp4 reads.
ChromaInterpFn ChromaInterp4_Ssse3;
