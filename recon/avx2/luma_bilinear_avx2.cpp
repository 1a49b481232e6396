// The 16-wide reduced-precision luma kernel for processors with AVX2 (FillKernelTable
// checks): two rows a step in 256-bit registers (recon/sse2/luma_bilinear_body.h). Only
// the kernels of this file are compiled for AVX2.
#include <immintrin.h>

#include "recon/avx2/luma_interp_avx2.h"
#include "recon/sse2/luma_positions_sse2.h"
#include "recon/sse2/sse2_ops.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "recon/avx2/avx2_ops.h"
#define QB_LUMA_AVX2 1
#define QB_LUMA_NAME(name) name##_Avx2
#include "recon/sse2/luma_bilinear_body.h"
#pragma GCC pop_options
