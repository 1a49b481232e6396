// SSE2 twins of the averaging and weighting kernels (recon/pred_weight.h): the same
// arguments, row counts and samples for every argument value (only the low 16 bits of
// weights, offsets and rounding words take effect, a denominator above 15 acts as 15,
// and the two-list sum is exact in 32 bits).
#pragma once

#include "recon/kernel_types.h"

AvgPred16Fn AvgPred16;
AvgPred8PackedFn AvgPred8Packed;
AvgPred8ToPicFn AvgPred8ToPic;

WeightPredFn WeightPred16, WeightPred8, WeightPred4;

BiWeightPredFn BiWeightPred16, BiWeightPred8, BiWeightPred4;
