// Luma quarter-sample interpolation, clause 8.4.2.2.1: the entry routines of the kernel
// table and the position kernels they combine; and the reduced-precision routines used
// for non-reference pictures without full quality.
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

// Position kernels (source first). H: b; HAvgLeft: (G + b + 1) >> 1; HAvgRight:
// (H + b + 1) >> 1; HAvgDst: (dst + b + 1) >> 1; V: h; VAvgUp: (G + h + 1) >> 1;
// VAvgDown: (M + h + 1) >> 1; VAvgDst: (dst + h + 1) >> 1; HV: the centre j.
#define QB_LUMA_POSITION_KERNELS(W)                                                       \
  void LumaInterp##W##_H(const uint8_t*, int, int, uint8_t*, int);                        \
  void LumaInterp##W##_HAvgLeft(const uint8_t*, int, int, uint8_t*, int);                 \
  void LumaInterp##W##_HAvgRight(const uint8_t*, int, int, uint8_t*, int);                \
  void LumaInterp##W##_HAvgDst(const uint8_t*, int, int, uint8_t*, int);                  \
  void LumaInterp##W##_V(const uint8_t*, int, int, uint8_t*, int);                        \
  void LumaInterp##W##_VAvgUp(const uint8_t*, int, int, uint8_t*, int);                   \
  void LumaInterp##W##_VAvgDown(const uint8_t*, int, int, uint8_t*, int);                 \
  void LumaInterp##W##_VAvgDst(const uint8_t*, int, int, uint8_t*, int);                  \
  void LumaInterp##W##_HV(const uint8_t*, int, int, uint8_t*, int);
QB_LUMA_POSITION_KERNELS(16)
QB_LUMA_POSITION_KERNELS(8)
QB_LUMA_POSITION_KERNELS(4)
#undef QB_LUMA_POSITION_KERNELS

// Reduced precision: every position from rounding averages of the full samples G, H
// (right), M (below) and N (below right); reads columns 0 .. W and rows 0 .. height.
void LumaInterp16_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                           int src_stride, int xFrac, int yFrac, int average);
void LumaInterp8_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                          int src_stride, int xFrac, int yFrac);
