// SSE2 twins of the exact luma quarter-sample interpolation (recon/luma_interp.h): the same
// arguments and, for every input, the same samples, the centre position included. They
// read only the footprint of the position (columns -2 .. W + 2 and rows -2 .. height + 2
// around G at most) and write only the block.
#pragma once

#include <cstdint>

void LumaInterp16_SSE2(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                       int xFrac, int yFrac, int average);
void LumaInterp8_SSE2(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                      int xFrac, int yFrac);
void LumaInterp4_SSE2(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                      int xFrac, int yFrac);
