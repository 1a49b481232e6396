#include "recon/sse2/kernel_table_sse2.h"

#include "recon/sse2/chroma_interp_sse2.h"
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
}

void FillResidualKernelTableSse2(ResidualKernelTable* t, uint32_t accel_mode) {
  FillResidualKernelTable(t, accel_mode);
  t->InvTransform4x4ToS16 = InvTransform4x4ToS16_SSE2;
  t->InvTransform8x8ToS16 = InvTransform8x8ToS16_SSE2;
}
