#include "recon/sse2/kernel_table_sse2.h"

#include "recon/intra_pred.h"
#include "recon/sse2/chroma_interp_sse2.h"
#include "recon/sse2/intra_pred_sse2.h"
#include "recon/sse2/inverse_transform_sse2.h"
#include "recon/sse2/luma_interp_sse2.h"
#include "recon/sse2/pred_weight_sse2.h"

void FillKernelTableSse2(KernelTable* t) {
  FillKernelTablePortable(t);
  t->InvHadamard4x4 = InvHadamard4x4_SSE2;
  t->InvTransform4x4Add = InvTransform4x4Add_SSE2;
  t->InvTransform8x8Add = InvTransform8x8Add_SSE2;
  t->InvTransformDc4x4Add = InvTransformDc4x4Add_SSE2;
  t->LumaInterp16 = LumaInterp16_SSE2;
  t->LumaInterp8 = LumaInterp8_SSE2;
  t->LumaInterp4 = LumaInterp4_SSE2;
  t->ChromaInterp8 = ChromaInterp8_SSE2;
  t->ChromaInterp4 = ChromaInterp4_SSE2;
  t->ChromaInterp2 = ChromaInterp2_SSE2;
  t->AvgPred16 = AvgPred16_SSE2;
  t->AvgPred8Packed = AvgPred8Packed_SSE2;
  t->AvgPred8ToPic = AvgPred8ToPic_SSE2;
  t->WeightPred16 = WeightPred16_SSE2;
  t->WeightPred8 = WeightPred8_SSE2;
  t->WeightPred4 = WeightPred4_SSE2;
  t->BiWeightPred16 = BiWeightPred16_SSE2;
  t->BiWeightPred8 = BiWeightPred8_SSE2;
  t->BiWeightPred4 = BiWeightPred4_SSE2;

  // The fills stay portable (Intra_4x4 vertical, horizontal and DC, chroma horizontal):
  // one store per row is all either form does, and the scalar store is the quicker.
  static constexpr IntraNxNPredFn kIntra4x4[9] = {Intra4x4_Vertical,
                                                  Intra4x4_Horizontal,
                                                  Intra4x4_DC,
                                                  Intra4x4_DiagonalDownLeft_SSE2,
                                                  Intra4x4_DiagonalDownRight_SSE2,
                                                  Intra4x4_VerticalRight_SSE2,
                                                  Intra4x4_HorizontalDown_SSE2,
                                                  Intra4x4_VerticalLeft_SSE2,
                                                  Intra4x4_HorizontalUp_SSE2};
  static constexpr IntraNxNPredFn kIntra8x8[9] = {
      Intra8x8_Vertical_SSE2,         Intra8x8_Horizontal_SSE2,        Intra8x8_DC_SSE2,
      Intra8x8_DiagonalDownLeft_SSE2, Intra8x8_DiagonalDownRight_SSE2, Intra8x8_VerticalRight_SSE2,
      Intra8x8_HorizontalDown_SSE2,   Intra8x8_VerticalLeft_SSE2,      Intra8x8_HorizontalUp_SSE2};
  static constexpr IntraChromaPredFn kChromaPred[3] = {
      IntraChroma_Horizontal, IntraChroma_Vertical_SSE2, IntraChroma_Plane_SSE2};
  static constexpr IntraChromaPredFn kChromaDc[8] = {
      IntraChroma_DC_None_SSE2,       IntraChroma_DC_LeftBottom_SSE2,
      IntraChroma_DC_LeftTop_SSE2,    IntraChroma_DC_Left_SSE2,
      IntraChroma_DC_Top_SSE2,        IntraChroma_DC_TopLeftBottom_SSE2,
      IntraChroma_DC_TopLeftTop_SSE2, IntraChroma_DC_All_SSE2};
  for (int m = 0; m < 9; ++m) {
    t->intra4x4[m] = kIntra4x4[m];
    t->intra8x8[m] = kIntra8x8[m];
  }
  for (int m = 0; m < 3; ++m) t->chroma_pred[m] = kChromaPred[m];
  for (int c = 0; c < 8; ++c) t->chroma_dc[c] = kChromaDc[c];
}

void FillResidualKernelTableSse2(ResidualKernelTable* t, uint32_t accel_mode) {
  FillResidualKernelTable(t, accel_mode);
  t->InvTransform4x4ToS16 = InvTransform4x4ToS16_SSE2;
  t->InvTransform8x8ToS16 = InvTransform8x8ToS16_SSE2;
}
