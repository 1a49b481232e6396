// SSE2 twins of the exact luma quarter-sample interpolation (recon/luma_interp.h): the
// same arguments and, for every input, the same samples, the centre position included.
// Source rows are read unaligned and may be read up to 13 columns past G of the last
// output column (within the planes' 32-column margins); only the block is written.
#pragma once

#include <cstdint>

void LumaInterp16_SSE2(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                       int xFrac, int yFrac, int average);
void LumaInterp8_SSE2(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                      int xFrac, int yFrac);
void LumaInterp4_SSE2(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                      int xFrac, int yFrac);
