// Intra predictors: Intra_4x4 and Intra_8x8 per mode (KernelTable slots 19 to 36),
// Intra_16x16 (called directly) and chroma (slots 37 to 47).
#pragma once

#include <cstdint>

// IntraAvailMask: the index of the masks pointed to by intra_avail.
#include "syntax/mb_cache.h"

#define QB_INTRA_NXN_ARGS                                                            \
  const uint32_t *intra_avail, const uint8_t *top, const uint8_t *left, int left_stride, \
      uint8_t *dst, int dst_stride, int blk

void Intra4x4_Vertical(QB_INTRA_NXN_ARGS);
void Intra4x4_Horizontal(QB_INTRA_NXN_ARGS);
void Intra4x4_DC(QB_INTRA_NXN_ARGS);
void Intra4x4_DiagonalDownLeft(QB_INTRA_NXN_ARGS);
void Intra4x4_DiagonalDownRight(QB_INTRA_NXN_ARGS);
void Intra4x4_VerticalRight(QB_INTRA_NXN_ARGS);
void Intra4x4_HorizontalDown(QB_INTRA_NXN_ARGS);
void Intra4x4_VerticalLeft(QB_INTRA_NXN_ARGS);
void Intra4x4_HorizontalUp(QB_INTRA_NXN_ARGS);

void Intra8x8_Vertical(QB_INTRA_NXN_ARGS);
void Intra8x8_Horizontal(QB_INTRA_NXN_ARGS);
void Intra8x8_DC(QB_INTRA_NXN_ARGS);
void Intra8x8_DiagonalDownLeft(QB_INTRA_NXN_ARGS);
void Intra8x8_DiagonalDownRight(QB_INTRA_NXN_ARGS);
void Intra8x8_VerticalRight(QB_INTRA_NXN_ARGS);
void Intra8x8_HorizontalDown(QB_INTRA_NXN_ARGS);
void Intra8x8_VerticalLeft(QB_INTRA_NXN_ARGS);
void Intra8x8_HorizontalUp(QB_INTRA_NXN_ARGS);

#undef QB_INTRA_NXN_ARGS

// mode: Intra16x16PredMode 0..3; the DC mode reads the top and left masks. Called
// directly by reconstruction: the SSE2 routine (recon/sse2/intra16x16_sse2.cpp); the _C
// form is its portable twin.
void Intra16x16_Predict(const uint32_t* intra_avail, const uint8_t* top, const uint8_t* left,
                        int left_stride, uint8_t* dst, int dst_stride, int mode);
void Intra16x16_Predict_C(const uint32_t* intra_avail, const uint8_t* top, const uint8_t* left,
                          int left_stride, uint8_t* dst, int dst_stride, int mode);

#define QB_INTRA_CHROMA_ARGS                                                      \
  const uint8_t *top, const uint8_t *left, int left_stride, int top_plane_step, \
      uint8_t *dst_cb, uint8_t *dst_cr, int dst_stride

void IntraChroma_Horizontal(QB_INTRA_CHROMA_ARGS);
void IntraChroma_Vertical(QB_INTRA_CHROMA_ARGS);
void IntraChroma_Plane(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_None(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_LeftBottom(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_LeftTop(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_Left(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_Top(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_TopLeftBottom(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_TopLeftTop(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_All(QB_INTRA_CHROMA_ARGS);

#undef QB_INTRA_CHROMA_ARGS


// Bit of 4x4 block k in one availability mask.
inline bool IntraAvailable(uint32_t mask, int k) { return ((mask << k) & 0x8000u) != 0; }
