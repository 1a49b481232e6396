/*
 * Points the slots of a kernel table at SSE2 functions by plain assignment, so the caller's table
 * is the sole state changed. The two overloads are told apart by the table type alone. Neither
 * reads a slot or tests the processor: choosing SSE2 is the caller's job, and a slot not assigned
 * here keeps whatever it held.
 */
#include "recon/sse2/kernel_table_sse2.h"

#include "recon/sse2/chroma_interp_sse2.h"
#include "recon/sse2/intra_pred_sse2.h"
#include "recon/sse2/inverse_transform_sse2.h"
#include "recon/sse2/luma_interp_sse2.h"
#include "recon/sse2/pred_weight_sse2.h"

void InstallSse2Kernels(KernelTable* t) {
  t->InvHadamard4x4 = InvHadamard4x4;
  t->InvTransform4x4Add = InvTransform4x4Add;
  t->InvTransform8x8Add = InvTransform8x8Add;
  t->InvTransformDc4x4Add = InvTransformDc4x4Add;
  t->LumaInterp16 = LumaInterp16;
  t->LumaInterp8 = LumaInterp8;
  t->LumaInterp4 = LumaInterp4;
  t->ChromaInterp8 = ChromaInterp8;
  t->ChromaInterp4 = ChromaInterp4;
  t->ChromaInterp2 = ChromaInterp2;
  t->AvgPred16 = AvgPred16;
  t->AvgPred8Packed = AvgPred8Packed;
  t->AvgPred8ToPic = AvgPred8ToPic;
  t->WeightPred16 = WeightPred16;
  t->WeightPred8 = WeightPred8;
  t->WeightPred4 = WeightPred4;
  t->BiWeightPred16 = BiWeightPred16;
  t->BiWeightPred8 = BiWeightPred8;
  t->BiWeightPred4 = BiWeightPred4;

  // The fills keep their portable forms (Intra_4x4 vertical, horizontal and DC, chroma
  // horizontal): one store per row is all either form does, and the scalar store is the
  // quicker.
  static constexpr IntraNxNPredFn* kIntra4x4From3[6] = {
      Intra4x4_DiagonalDownLeft, Intra4x4_DiagonalDownRight, Intra4x4_VerticalRight,
      Intra4x4_HorizontalDown,   Intra4x4_VerticalLeft,      Intra4x4_HorizontalUp};
  // Position is the slot number, and all nine share one type, so a swapped pair would compile and
  // predict wrongly.
  static constexpr IntraNxNPredFn* kIntra8x8[9] = {
      Intra8x8_Vertical,         Intra8x8_Horizontal,        Intra8x8_DC,
      Intra8x8_DiagonalDownLeft, Intra8x8_DiagonalDownRight, Intra8x8_VerticalRight,
      Intra8x8_HorizontalDown,   Intra8x8_VerticalLeft,      Intra8x8_HorizontalUp};
  // The index works as three bits, 1 for LeftBottom, 2 for LeftTop and 4 for Top: 3 is Left, 5 is
  // TopLeftBottom.
  static constexpr IntraChromaPredFn* kChromaDc[8] = {
      IntraChroma_DC_None,       IntraChroma_DC_LeftBottom,
      IntraChroma_DC_LeftTop,    IntraChroma_DC_Left,
      IntraChroma_DC_Top,        IntraChroma_DC_TopLeftBottom,
      IntraChroma_DC_TopLeftTop, IntraChroma_DC_All};
  // Fills slots 3 to 8; slots 0 to 2 stay as they were.
  for (int m = 0; m < 6; ++m) t->intra4x4[3 + m] = kIntra4x4From3[m];
  for (int m = 0; m < 9; ++m) t->intra8x8[m] = kIntra8x8[m];
  // The index is the mode less one, so slot 0, left alone, is mode 1.
  t->chroma_pred[1] = IntraChroma_Vertical;  // mode 2
  t->chroma_pred[2] = IntraChroma_Plane;     // mode 3
  for (int c = 0; c < 8; ++c) t->chroma_dc[c] = kChromaDc[c];
  t->Intra16x16_Predict = Intra16x16_Predict;
  t->LumaInterp16_Bilinear = LumaInterp16_Bilinear;
  t->LumaInterp8_Bilinear = LumaInterp8_Bilinear;
}

void InstallSse2Kernels(ResidualKernelTable* t) {
  t->InvTransform4x4ToS16 = InvTransform4x4ToS16;
  t->InvTransform8x8ToS16 = InvTransform8x8ToS16;
}
