// SSE2 twins of the Intra_4x4, Intra_8x8 and chroma intra predictors (recon/intra_pred.h,
// KernelTable slots 19 to 47): the same arguments, reads and samples. The Intra_4x4
// vertical, horizontal and DC and the chroma horizontal predictors have none: their
// portable forms are already one plain store per row.
#pragma once

#include <cstdint>

#define QB_INTRA_NXN_ARGS                                                                \
  const uint32_t *intra_avail, const uint8_t *top, const uint8_t *left, int left_stride, \
      uint8_t *dst, int dst_stride, int blk

void Intra4x4_DiagonalDownLeft_SSE2(QB_INTRA_NXN_ARGS);
void Intra4x4_DiagonalDownRight_SSE2(QB_INTRA_NXN_ARGS);
void Intra4x4_VerticalRight_SSE2(QB_INTRA_NXN_ARGS);
void Intra4x4_HorizontalDown_SSE2(QB_INTRA_NXN_ARGS);
void Intra4x4_VerticalLeft_SSE2(QB_INTRA_NXN_ARGS);
void Intra4x4_HorizontalUp_SSE2(QB_INTRA_NXN_ARGS);

void Intra8x8_Vertical_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_Horizontal_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_DC_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_DiagonalDownLeft_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_DiagonalDownRight_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_VerticalRight_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_HorizontalDown_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_VerticalLeft_SSE2(QB_INTRA_NXN_ARGS);
void Intra8x8_HorizontalUp_SSE2(QB_INTRA_NXN_ARGS);

#undef QB_INTRA_NXN_ARGS

#define QB_INTRA_CHROMA_ARGS                                                                     \
  const uint8_t *top, const uint8_t *left, int left_stride, int top_plane_step, uint8_t *dst_cb, \
      uint8_t *dst_cr, int dst_stride

void IntraChroma_Vertical_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_Plane_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_None_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_LeftBottom_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_LeftTop_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_Left_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_Top_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_TopLeftBottom_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_TopLeftTop_SSE2(QB_INTRA_CHROMA_ARGS);
void IntraChroma_DC_All_SSE2(QB_INTRA_CHROMA_ARGS);

#undef QB_INTRA_CHROMA_ARGS
