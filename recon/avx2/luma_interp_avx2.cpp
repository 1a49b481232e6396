// The 16- and 8-wide exact luma kernels for processors with AVX2 (FillKernelTable
// checks): the code of the SSSE3 kernels (recon/sse2/luma_interp_body.h) in the
// three-operand instruction forms, with every 16-wide position two rows a turn in 256-bit
// registers. Only the kernels of this file are compiled for AVX2: the helpers of the
// headers included before the target switch keep their SSE2 code.
#include <immintrin.h>

#include "recon/avx2/luma_interp_avx2.h"
#include "recon/sse2/luma_positions_sse2.h"
#include "recon/sse2/sse2_ops.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "recon/avx2/avx2_ops.h"
#define QB_LUMA_MADD 1
#define QB_LUMA_AVX2 1
#define QB_LUMA_NAME(name) name##_Avx2
#include "recon/sse2/luma_interp_body.h"
#pragma GCC pop_options
