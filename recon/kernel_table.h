// The software decoder's table of pixel routines: 48 slots in a fixed order, then the
// routines that reconstruction and inter prediction take beside them. Each decoder
// fills its own table once, before its workers start, and only reads it afterwards.
#pragma once

#include <cstddef>

#include "mb/residual_kernel_table.h"  // ResidualKernelTable, beside the KernelTable
#include "recon/kernel_types.h"

struct KernelTable {
    InvHadamardFn* InvHadamard4x4;         // 0
    TransformAddFn* InvTransform4x4Add;    // 1
    TransformAddFn* InvTransform8x8Add;    // 2
    TransformAddFn* InvTransformDc4x4Add;  // 3: chroma blocks with only a DC value
    ChromaInterpAvgFn* ChromaInterp8;      // 4: 16-wide partitions
    ChromaInterpFn* ChromaInterp4;         // 5: 8-wide partitions
    ChromaInterpFn* ChromaInterp2;         // 6: 4-wide sub-blocks
    LumaInterpAvgFn* LumaInterp16;         // 7
    LumaInterpFn* LumaInterp8;             // 8
    LumaInterpFn* LumaInterp4;             // 9
    AvgPred16Fn* AvgPred16;                // 10: no caller
    AvgPred8PackedFn* AvgPred8Packed;      // 11: no caller
    AvgPred8ToPicFn* AvgPred8ToPic;        // 12
    WeightPredFn* WeightPred16;            // 13
    WeightPredFn* WeightPred8;             // 14
    WeightPredFn* WeightPred4;             // 15
    BiWeightPredFn* BiWeightPred16;        // 16
    BiWeightPredFn* BiWeightPred8;         // 17
    BiWeightPredFn* BiWeightPred4;         // 18
    IntraNxNPredFn* intra4x4[9];           // 19 + Intra4x4PredMode
    IntraNxNPredFn* intra8x8[9];           // 28 + Intra8x8PredMode
    IntraChromaPredFn* chroma_pred[3];     // 37 + intra_chroma_pred_mode - 1 (modes 1..3)
    IntraChromaPredFn* chroma_dc[8];       // 40 + availability code 4T + 2U + L (mode 0)

    // Beyond the 48 slots, so that a decoder's choice of kernels reaches every pixel
    // routine it runs: Intra_16x16 prediction and the reduced-precision luma
    // interpolation of non-reference pictures.
    Intra16x16PredFn* Intra16x16_Predict;    // 48
    LumaInterpAvgFn* LumaInterp16_Bilinear;  // 49
    LumaInterpFn* LumaInterp8_Bilinear;      // 50
    // The residual add of a macroblock by pairs of 4x4 blocks (inter luma, Intra_16x16,
    // chroma): whole transforms, and DC values alone.
    TransformPairAddFn* InvTransform4x4PairAdd;    // 51
    TransformPairAddFn* InvTransformDc4x4PairAdd;  // 52
    // The positions of the 16-wide luma kernels of slots 7 and 49, each table two: [0]
    // into the destination, [1] averaged into it. Inter prediction calls them directly.
    const LumaPositions* LumaPositions16;           // 53
    const LumaPositions* LumaPositions16_Bilinear;  // 54
    // The kinds of ChromaInterp8 (slot 4): [0] into the destination, [1] averaged into it.
    const ChromaKinds* ChromaKinds8;  // 55
};

constexpr size_t kKernelTableSlots = 56;
static_assert(sizeof(KernelTable) == kKernelTableSlots * sizeof(void*), "one pointer per slot");
static_assert(offsetof(KernelTable, intra4x4) == 19 * sizeof(void*));
static_assert(offsetof(KernelTable, chroma_dc) == 40 * sizeof(void*));
static_assert(offsetof(KernelTable, Intra16x16_Predict) == 48 * sizeof(void*));

// Availability code of the chroma DC predictors from the macroblock's masks
// (top, left): T is bit 15 of the top mask, U and L bits 15 and 7 of the left mask.
inline int ChromaDcCode(uint32_t top_mask, uint32_t left_mask) {
    return static_cast<int>(((top_mask >> 13) & 4) | ((left_mask >> 14) & 2) |
                            ((left_mask >> 7) & 1));
}

// Writes every slot: with KernelChoice::kSse2 the SSE2 form of every kernel that has one
// (recon/sse2/), the SSSE3 form where one exists and the processor has SSSE3, and the
// AVX2 form (recon/avx2/) where one exists and the processor has AVX2 too, the portable
// form otherwise; kSsse3 leaves the AVX2 forms out, kSse2Only the SSSE3 ones too; with
// kPortable the portable forms only.
void FillKernelTable(KernelTable* table, KernelChoice choice);
