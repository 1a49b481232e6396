// SSE2 twins of the Intra_4x4, Intra_8x8, Intra_16x16 and chroma intra predictors
// (recon/intra_pred.h, KernelTable slots 19 to 48): the same arguments, reads and samples. The Intra_4x4
// vertical, horizontal and DC and the chroma horizontal predictors have none: their
// portable forms are already one plain store per row.
#pragma once

#include "recon/kernel_types.h"

IntraNxNPredFn Intra4x4_DiagonalDownLeft, Intra4x4_DiagonalDownRight, Intra4x4_VerticalRight,
    Intra4x4_HorizontalDown, Intra4x4_VerticalLeft, Intra4x4_HorizontalUp;

IntraNxNPredFn Intra8x8_Vertical, Intra8x8_Horizontal, Intra8x8_DC, Intra8x8_DiagonalDownLeft,
    Intra8x8_DiagonalDownRight, Intra8x8_VerticalRight, Intra8x8_HorizontalDown,
    Intra8x8_VerticalLeft, Intra8x8_HorizontalUp;

Intra16x16PredFn Intra16x16_Predict;

IntraChromaPredFn IntraChroma_Vertical, IntraChroma_Plane;
IntraChromaPredFn IntraChroma_DC_None, IntraChroma_DC_LeftBottom, IntraChroma_DC_LeftTop,
    IntraChroma_DC_Left, IntraChroma_DC_Top, IntraChroma_DC_TopLeftBottom, IntraChroma_DC_TopLeftTop,
    IntraChroma_DC_All;
