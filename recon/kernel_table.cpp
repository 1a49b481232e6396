#include "recon/kernel_table.h"

#include "recon/chroma_interp.h"
#include "recon/intra_pred.h"
#include "recon/inverse_transform.h"
#include "recon/luma_interp.h"
#include "recon/pred_weight.h"
#include "recon/residual_kernels.h"
#include "recon/sse2/kernel_table_sse2.h"

void FillKernelTable(KernelTable* t, KernelChoice choice) {
  t->InvHadamard4x4 = InvHadamard4x4_C;
  t->InvTransform4x4Add = InvTransform4x4Add_C;
  t->InvTransform8x8Add = InvTransform8x8Add_C;
  t->InvTransformDc4x4Add = InvTransformDc4x4Add_C;
  t->ChromaInterp8 = ChromaInterp8_C;
  t->ChromaInterp4 = ChromaInterp4_C;
  t->ChromaInterp2 = ChromaInterp2_C;
  t->LumaInterp16 = LumaInterp16_C;
  t->LumaInterp8 = LumaInterp8_C;
  t->LumaInterp4 = LumaInterp4_C;
  t->AvgPred16 = AvgPred16_C;
  t->AvgPred8Packed = AvgPred8Packed_C;
  t->AvgPred8ToPic = AvgPred8ToPic_C;
  t->WeightPred16 = WeightPred16_C;
  t->WeightPred8 = WeightPred8_C;
  t->WeightPred4 = WeightPred4_C;
  t->BiWeightPred16 = BiWeightPred16_C;
  t->BiWeightPred8 = BiWeightPred8_C;
  t->BiWeightPred4 = BiWeightPred4_C;

  static constexpr IntraNxNPredFn* kIntra4x4[9] = {
      Intra4x4_Vertical,         Intra4x4_Horizontal,     Intra4x4_DC,
      Intra4x4_DiagonalDownLeft_C, Intra4x4_DiagonalDownRight_C, Intra4x4_VerticalRight_C,
      Intra4x4_HorizontalDown_C,   Intra4x4_VerticalLeft_C,   Intra4x4_HorizontalUp_C};
  static constexpr IntraNxNPredFn* kIntra8x8[9] = {
      Intra8x8_Vertical_C,         Intra8x8_Horizontal_C,     Intra8x8_DC_C,
      Intra8x8_DiagonalDownLeft_C, Intra8x8_DiagonalDownRight_C, Intra8x8_VerticalRight_C,
      Intra8x8_HorizontalDown_C,   Intra8x8_VerticalLeft_C,   Intra8x8_HorizontalUp_C};
  static constexpr IntraChromaPredFn* kChromaPred[3] = {
      IntraChroma_Horizontal, IntraChroma_Vertical_C, IntraChroma_Plane_C};
  static constexpr IntraChromaPredFn* kChromaDc[8] = {
      IntraChroma_DC_None_C,          IntraChroma_DC_LeftBottom_C, IntraChroma_DC_LeftTop_C,
      IntraChroma_DC_Left_C,          IntraChroma_DC_Top_C,        IntraChroma_DC_TopLeftBottom_C,
      IntraChroma_DC_TopLeftTop_C,    IntraChroma_DC_All_C};
  for (int m = 0; m < 9; ++m) {
    t->intra4x4[m] = kIntra4x4[m];
    t->intra8x8[m] = kIntra8x8[m];
  }
  for (int m = 0; m < 3; ++m) t->chroma_pred[m] = kChromaPred[m];
  for (int c = 0; c < 8; ++c) t->chroma_dc[c] = kChromaDc[c];
  t->Intra16x16_Predict = Intra16x16_Predict_C;
  t->LumaInterp16_Bilinear = LumaInterp16_Bilinear_C;
  t->LumaInterp8_Bilinear = LumaInterp8_Bilinear_C;

  if (choice == KernelChoice::kSse2) InstallSse2Kernels(t);
}

void FillResidualKernelTable(ResidualKernelTable* t, uint32_t accel_mode, KernelChoice choice) {
  t->InvTransform4x4ToS16 = InvTransform4x4ToS16_C;
  t->InvTransform8x8ToS16 = InvTransform8x8ToS16_C;
  t->ZeroBlock8x8S16 = (accel_mode & 1) ? NopRoutine : ZeroBlock8x8S16;
  if (choice == KernelChoice::kSse2) InstallSse2Kernels(t);
}
