// Intra predictors: Intra_4x4 and Intra_8x8 per mode (KernelTable slots 19 to 36),
// Intra_16x16 (called directly) and chroma (slots 37 to 47).
#pragma once

#include <cstdint>

#include "recon/kernel_types.h"

// IntraAvailMask: the index of the masks pointed to by intra_avail.
#include "syntax/mb_cache.h"

IntraNxNPredFn Intra4x4_Vertical, Intra4x4_Horizontal, Intra4x4_DC;
IntraNxNPredFn Intra4x4_DiagonalDownLeft_C, Intra4x4_DiagonalDownRight_C, Intra4x4_VerticalRight_C,
    Intra4x4_HorizontalDown_C, Intra4x4_VerticalLeft_C, Intra4x4_HorizontalUp_C;

IntraNxNPredFn Intra8x8_Vertical_C, Intra8x8_Horizontal_C, Intra8x8_DC_C,
    Intra8x8_DiagonalDownLeft_C, Intra8x8_DiagonalDownRight_C, Intra8x8_VerticalRight_C,
    Intra8x8_HorizontalDown_C, Intra8x8_VerticalLeft_C, Intra8x8_HorizontalUp_C;

// mode: Intra16x16PredMode 0..3; the DC mode reads the top and left masks.
Intra16x16PredFn Intra16x16_Predict_C;

IntraChromaPredFn IntraChroma_Horizontal, IntraChroma_Vertical_C, IntraChroma_Plane_C;
IntraChromaPredFn IntraChroma_DC_None_C, IntraChroma_DC_LeftBottom_C, IntraChroma_DC_LeftTop_C,
    IntraChroma_DC_Left_C, IntraChroma_DC_Top_C, IntraChroma_DC_TopLeftBottom_C,
    IntraChroma_DC_TopLeftTop_C, IntraChroma_DC_All_C;

// Bit of 4x4 block k in one availability mask.
inline bool IntraAvailable(uint32_t mask, int k) { return ((mask << k) & 0x8000u) != 0; }
