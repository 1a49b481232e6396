/*
 * Chooses the pixel routine behind each slot of a KernelTable. The caller's choice and the
 * processor's features are first reduced to three flags, one per instruction set tier. Each slot
 * with a twin then gets its SSE2 or portable form, and where faster forms exist the SSSE3 and AVX2
 * assignments overwrite it, in that order. The last assignment wins, so an override must stay
 * below the base assignment of its slot.
 */
#include "recon/kernel_table.h"

#include "mb/dc_transforms.h"
#include "mb/sse2/residual_kernels_sse2.h"
#include "recon/avx2/chroma_interp_avx2.h"
#include "recon/avx2/luma_interp_avx2.h"
#include "recon/chroma_interp.h"
#include "recon/intra_pred.h"
#include "recon/inverse_transform.h"
#include "recon/luma_interp.h"
#include "recon/pred_weight.h"
#include "recon/sse2/chroma_interp_sse2.h"
#include "recon/sse2/intra_pred_sse2.h"
#include "recon/sse2/inverse_transform_sse2.h"
#include "recon/sse2/luma_interp_sse2.h"
#include "recon/sse2/pred_weight_sse2.h"

// A slot whose kernel has an SSE2 twin: `name` is the SSE2 form, `name##_C` the portable
// one (the naming rule of recon/kernel_types.h).
#define QB_TWIN(slot, name) slot = sse2 ? name : name##_C

void FillKernelTable(KernelTable* t, KernelChoice choice) {
    // Every choice except kPortable counts as SSE2, without asking the processor.
    const bool sse2 = choice != KernelChoice::kPortable;
    // Needs both a choice that admits SSSE3 and a processor that has it. kSse2Only fails the first
    // test, which through the flag below rules out AVX2 as well.
    const bool ssse3 = (choice == KernelChoice::kSse2 || choice == KernelChoice::kSsse3) &&
                       __builtin_cpu_supports("ssse3");
    // The AVX2 tier stands on the SSSE3 one: a kernel without an AVX2 form keeps its
    // SSSE3 or SSE2 form.
    const bool avx2 = ssse3 && ChoosesAvx2(choice);
    QB_TWIN(t->InvHadamard4x4, InvHadamard4x4);
    QB_TWIN(t->InvTransform4x4Add, InvTransform4x4Add);
    QB_TWIN(t->InvTransform8x8Add, InvTransform8x8Add);
    QB_TWIN(t->InvTransformDc4x4Add, InvTransformDc4x4Add);
    QB_TWIN(t->ChromaInterp8, ChromaInterp8);
    QB_TWIN(t->ChromaKinds8, ChromaKinds8);
    // Slot and kinds table are replaced together, here and in the AVX2 step, so that callers going
    // through either one reach the same tier.
    if (ssse3) {
        t->ChromaInterp8 = ChromaInterp8_Ssse3;
        t->ChromaKinds8 = ChromaKinds8_Ssse3;
    }
    if (avx2) {
        t->ChromaInterp8 = ChromaInterp8_Avx2;
        t->ChromaKinds8 = ChromaKinds8_Avx2;
    }
    // No AVX2 step follows for the narrower chroma blocks, so a processor with AVX2 runs the SSSE3
    // form for 8-wide partitions and the SSE2 form for 4-wide ones.
    QB_TWIN(t->ChromaInterp4, ChromaInterp4);
    if (ssse3) t->ChromaInterp4 = ChromaInterp4_Ssse3;
    QB_TWIN(t->ChromaInterp2, ChromaInterp2);
    QB_TWIN(t->LumaInterp16, LumaInterp16);
    QB_TWIN(t->LumaPositions16, LumaPositions16);
    QB_TWIN(t->LumaInterp8, LumaInterp8);
    if (ssse3) {
        t->LumaInterp16 = LumaInterp16_Ssse3;
        t->LumaPositions16 = LumaPositions16_Ssse3;
        t->LumaInterp8 = LumaInterp8_Ssse3;
    }
    // Must come after the SSSE3 block: avx2 implies ssse3, so both run and the later one has to
    // prevail.
    if (avx2) {
        t->LumaInterp16 = LumaInterp16_Avx2;
        t->LumaPositions16 = LumaPositions16_Avx2;
        t->LumaInterp8 = LumaInterp8_Avx2;
    }
    QB_TWIN(t->LumaInterp4, LumaInterp4);
    QB_TWIN(t->AvgPred16, AvgPred16);
    QB_TWIN(t->AvgPred8Packed, AvgPred8Packed);
    QB_TWIN(t->AvgPred8ToPic, AvgPred8ToPic);
    QB_TWIN(t->WeightPred16, WeightPred16);
    QB_TWIN(t->WeightPred8, WeightPred8);
    QB_TWIN(t->WeightPred4, WeightPred4);
    QB_TWIN(t->BiWeightPred16, BiWeightPred16);
    QB_TWIN(t->BiWeightPred8, BiWeightPred8);
    QB_TWIN(t->BiWeightPred4, BiWeightPred4);

    // The fills have no twin (Intra_4x4 vertical, horizontal and DC, chroma horizontal):
    // one store per row is all either form would do, and the scalar store is the quicker.
    t->intra4x4[0] = Intra4x4_Vertical;
    t->intra4x4[1] = Intra4x4_Horizontal;
    t->intra4x4[2] = Intra4x4_DC;
    // The index is the prediction mode itself, so reordering these lines' indices would make
    // blocks predict in the wrong direction.
    QB_TWIN(t->intra4x4[3], Intra4x4_DiagonalDownLeft);
    QB_TWIN(t->intra4x4[4], Intra4x4_DiagonalDownRight);
    QB_TWIN(t->intra4x4[5], Intra4x4_VerticalRight);
    QB_TWIN(t->intra4x4[6], Intra4x4_HorizontalDown);
    QB_TWIN(t->intra4x4[7], Intra4x4_VerticalLeft);
    QB_TWIN(t->intra4x4[8], Intra4x4_HorizontalUp);

    // Even the vertical, horizontal and DC modes have twins here, as they filter their neighbours
    // before filling.
    QB_TWIN(t->intra8x8[0], Intra8x8_Vertical);
    QB_TWIN(t->intra8x8[1], Intra8x8_Horizontal);
    QB_TWIN(t->intra8x8[2], Intra8x8_DC);
    QB_TWIN(t->intra8x8[3], Intra8x8_DiagonalDownLeft);
    QB_TWIN(t->intra8x8[4], Intra8x8_DiagonalDownRight);
    QB_TWIN(t->intra8x8[5], Intra8x8_VerticalRight);
    QB_TWIN(t->intra8x8[6], Intra8x8_HorizontalDown);
    QB_TWIN(t->intra8x8[7], Intra8x8_VerticalLeft);
    QB_TWIN(t->intra8x8[8], Intra8x8_HorizontalUp);

    // Indexed by the chroma mode minus 1, since mode 0, DC, has its own slots below.
    t->chroma_pred[0] = IntraChroma_Horizontal;
    QB_TWIN(t->chroma_pred[1], IntraChroma_Vertical);
    QB_TWIN(t->chroma_pred[2], IntraChroma_Plane);

    // The index is the value of ChromaDcCode. With the top row and the upper left half available
    // it is 4 + 2 = 6, the TopLeftTop form.
    QB_TWIN(t->chroma_dc[0], IntraChroma_DC_None);
    QB_TWIN(t->chroma_dc[1], IntraChroma_DC_LeftBottom);
    QB_TWIN(t->chroma_dc[2], IntraChroma_DC_LeftTop);
    QB_TWIN(t->chroma_dc[3], IntraChroma_DC_Left);
    QB_TWIN(t->chroma_dc[4], IntraChroma_DC_Top);
    QB_TWIN(t->chroma_dc[5], IntraChroma_DC_TopLeftBottom);
    QB_TWIN(t->chroma_dc[6], IntraChroma_DC_TopLeftTop);
    QB_TWIN(t->chroma_dc[7], IntraChroma_DC_All);

    QB_TWIN(t->Intra16x16_Predict, Intra16x16_Predict);
    QB_TWIN(t->LumaInterp16_Bilinear, LumaInterp16_Bilinear);
    QB_TWIN(t->LumaPositions16_Bilinear, LumaPositions16_Bilinear);
    // The bilinear kernels go straight from SSE2 to AVX2, so a processor with only SSSE3 keeps the
    // SSE2 forms.
    if (avx2) {
        t->LumaInterp16_Bilinear = LumaInterp16_Bilinear_Avx2;
        t->LumaPositions16_Bilinear = LumaPositions16_Bilinear_Avx2;
    }
    QB_TWIN(t->LumaInterp8_Bilinear, LumaInterp8_Bilinear);
    QB_TWIN(t->InvTransform4x4PairAdd, InvTransform4x4PairAdd);
    QB_TWIN(t->InvTransformDc4x4PairAdd, InvTransformDc4x4PairAdd);
}

#undef QB_TWIN
