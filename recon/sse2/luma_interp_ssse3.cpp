// The 16- and 8-wide exact luma kernels for processors with SSSE3 (FillKernelTable
// checks): the same code as luma_interp_sse2.cpp but for the tap sums, which take byte
// pairs through the byte multiply-add and give the same integers. Only the kernels of
// this file are compiled for SSSE3; the shared helpers keep their SSE2 code.
#include <tmmintrin.h>

#include "recon/sse2/luma_interp_sse2.h"
#include "recon/sse2/luma_positions_sse2.h"
#include "recon/sse2/sse2_ops.h"

#pragma GCC push_options
#pragma GCC target("ssse3")
#define QB_LUMA_MADD 1
#define QB_LUMA_NAME(name) name##_Ssse3
#include "recon/sse2/luma_interp_body.h"
#pragma GCC pop_options
