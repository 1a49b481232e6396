// Chroma eighth-sample interpolation, clause 8.4.2.2.2, of Cb and Cr from ready source
// pointers (recon/chroma_source.h finds them). Blocks are 8, 4 or 2 samples wide; every
// width gives the same samples for the same position. With a non-zero fraction the
// kernels read W + 1 samples of rows + 1 source rows.
#pragma once

#include "recon/kernel_types.h"

ChromaInterpAvgFn ChromaInterp8_C;
// ChromaInterp8_C by kind: [0] into the destination, [1] averaged into it.
extern const ChromaKinds ChromaKinds8_C[2];
ChromaInterpFn ChromaInterp4_C, ChromaInterp2_C;
