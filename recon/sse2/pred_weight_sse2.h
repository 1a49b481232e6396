// SSE2 twins of the averaging and weighting kernels (recon/pred_weight.h): the same
// arguments, row counts and samples for every argument value (only the low 16 bits of
// weights, offsets and rounding words take effect, a denominator above 15 acts as 15,
// and the two-list sum is exact in 32 bits).
#pragma once

#include <cstdint>

void AvgPred16_SSE2(uint8_t* dst, const uint8_t* src, int rows);
void AvgPred8Packed_SSE2(uint8_t* dst, const uint8_t* src, int rows);
void AvgPred8ToPic_SSE2(uint8_t* luma_dst, uint8_t* cb_dst, uint8_t* cr_dst, const uint8_t* pred0,
                        const uint8_t* pred1, int rows, int luma_pitch);

void WeightPred16_SSE2(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows);
void WeightPred8_SSE2(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows);
void WeightPred4_SSE2(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows);

void BiWeightPred16_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                         int w1, int logWD, int o, int rows);
void BiWeightPred8_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                        int w1, int logWD, int o, int rows);
void BiWeightPred4_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                        int w1, int logWD, int o, int rows);
