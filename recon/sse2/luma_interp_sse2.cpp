// Exact luma interpolation (clause 8.4.2.2.1) in 16-bit lanes.
//
// A block is handled in units of 16 output samples: one row of a 16-wide block, two
// rows of an 8-wide one, four rows of a 4-wide one. Each unit is computed as two vectors
// of eight 16-bit lanes (lo: the first eight samples of the unit in raster order, hi:
// the next eight) and packed to bytes with unsigned saturation, which is the Clip1.
// Quarter positions average two such byte vectors with pavgb, the rounding average of
// two clipped samples that the clause specifies.
//
// The centre sample j is exact: the horizontal tap sums of the rows around (which never
// wrap) go through the second filter as floor(j1 / 16), formed with an exact halving
// average where the 16-bit difference could wrap, and then (x + 32) >> 6.
#include "recon/sse2/luma_interp_sse2.h"

#include "recon/sse2/luma_positions_sse2.h"
#include "recon/sse2/sse2_ops.h"

#define QB_LUMA_MADD 0
#define QB_LUMA_NAME(name) name
#include "recon/sse2/luma_interp_body.h"
