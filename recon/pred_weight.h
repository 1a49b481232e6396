// Averaging and weighting of inter predictions, clause 8.4.2.3.
#pragma once

#include "recon/kernel_types.h"

// In place rounding average of rows of 16 bytes (stride 16): 16 luma samples per row
// (AvgPred16), or 8 luma, 4 Cb and 4 Cr samples per row (AvgPred8Packed).
AvgPred16Fn AvgPred16_C;
AvgPred8PackedFn AvgPred8Packed_C;

// pred0 and pred1: luma 8 x rows at stride 8 from byte 0, Cb 4 x rows/2 at stride 4
// from byte 8 * rows, Cr likewise from byte 10 * rows; rows is 4, 8 or 16. Chroma rows
// are written at luma_pitch / 2.
AvgPred8ToPicFn AvgPred8ToPic_C;

// One list, in place: Clip1(((x * w + round) >> logWD) + o), each step in a signed
// 16-bit lane (exact for weights -128..128, logWD 0..7, offsets -128..127); only the
// low 16 bits of w, round and o take effect, and a logWD above 15 acts as 15.
WeightPredFn WeightPred16_C, WeightPred8_C, WeightPred4_C;

// Two lists into dst: Clip1(((a * w0 + b * w1 + 2^logWD) >> (logWD + 1)) + o), a from
// dst (list 0), b from src (list 1), o the combined offset (o0 + o1 + 1) >> 1. The sum
// is formed in 32 bits, so every weight pair a stream can carry gives the standard's
// value; only the low 16 bits of w0, w1 and o take effect, and a logWD above 15 acts
// as 15.
BiWeightPredFn BiWeightPred16_C, BiWeightPred8_C, BiWeightPred4_C;
