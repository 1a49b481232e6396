// The reduced-precision luma kernels with SSE2 (recon/sse2/luma_bilinear_body.h).
#include "recon/sse2/luma_interp_sse2.h"
#include "recon/sse2/luma_positions_sse2.h"
#include "recon/sse2/sse2_ops.h"

#define QB_LUMA_AVX2 0
#define QB_LUMA_NAME(name) name
#include "recon/sse2/luma_bilinear_body.h"
