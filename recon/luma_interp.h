// Luma quarter-sample interpolation, clause 8.4.2.2.1 (the entry routines of the kernel
// table), and the reduced-precision routines used for non-reference pictures without
// full quality.
#pragma once

#include <cstdint>

// Entry routines: src addresses G of the block's top-left sample; the footprint is
// columns -2 .. W + 2 and rows -2 .. height + 2 around it.
void LumaInterp16(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                  int xFrac, int yFrac, int average);
void LumaInterp8(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                 int xFrac, int yFrac);
void LumaInterp4(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                 int xFrac, int yFrac);

// Reduced precision: every position from rounding averages of the full samples G, H
// (right), M (below) and N (below right); reads columns 0 .. W and rows 0 .. height.
// Inter prediction calls these directly; they are the SSE2 routines
// (recon/sse2/luma_bilinear_sse2.cpp), and the _C forms their portable twins.
void LumaInterp16_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                           int src_stride, int xFrac, int yFrac, int average);
void LumaInterp8_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                          int src_stride, int xFrac, int yFrac);
void LumaInterp16_Bilinear_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                             int src_stride, int xFrac, int yFrac, int average);
void LumaInterp8_Bilinear_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                            int src_stride, int xFrac, int yFrac);
