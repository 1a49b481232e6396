// The parts of the host macroblock parsers shared by the CAVLC and CABAC routines
// (dxva_mb/cavlc_*.cpp, dxva_mb/cabac_*.cpp): the mb_type words, QP_Y with its wrap,
// and the residual halves.
#pragma once

#include <cstdint>

#include <cstring>

#include "dxva_mb/mb_layer_context.h"
#include "mb/host_residual.h"

// Result of a macroblock routine that fails the macroblock.
constexpr int32_t kMbParseFailed = -1;

// The descriptor word of mb_type v of a slice of kind slice_type (0 P, 1 B, 2 I) in the
// standard's numbering, intra types of P and B slices included; 0 for a value beyond the
// kind's table. The Intra_16x16 types also give their coded_block_pattern and
// Intra16x16PredMode (left alone otherwise).
MbDescriptor MbTypeWord(uint32_t slice_type, uint32_t v, uint32_t* i16_cbp, uint8_t* i16_mode);

// QP_Y + mb_qp_delta with one wrap by 52; -1 when the result still lies outside 0-51
// (a CAVLC mb_qp_delta beyond its range).
inline int32_t WrapQp(int32_t qp, int32_t delta) {
    int32_t q = qp + delta;
    if (q < 0) q += 52;
    else if (q > 51) q -= 52;
    return (q < 0 || q > 51) ? -1 : q;
}

// residual() of a coded macroblock at CurrMbAddr with its final descriptor word and
// coded_block_pattern at QP_Y qp, into the context's coefficient blocks, the side arrays
// and the residual destination. CAVLC: 0, or kMbParseFailed for a block the reader
// cannot decode. CABAC: the pattern with the coded-DC flags (bit 8 Intra_16x16 DC, 7 Cb
// DC, 6 Cr DC) added.
int32_t DecodeResidual_CAVLC(MbLayerContext& ctx, MbDescriptor d, uint32_t cbp, int32_t qp);
uint32_t DecodeResidual_CABAC(MbLayerContext& ctx, MbDescriptor d, uint32_t cbp, int32_t qp);

// The macroblock's residual from its coefficient blocks to its destination (none: the
// coefficients are only cleared).
inline void EmitResidual(MbLayerContext& ctx, const HostResidualInput& in) {
    const ResidualKernelTable* k = ctx.picture->residual_kernels;
    if (ctx.residual)
        WriteHostResidual(k ? *k : DefaultResidualKernels(), in, ctx.residual);
    else
        std::memset(ctx.coeffs, 0, sizeof(ctx.coeffs));
}

// Direct prediction of the macroblock whose word d is stored in the picture's table:
// the DirectMbRoutineTable entry of its field bit and the co-located macroblock's
// (entry 0 of list 1, same position and structure; frame when that picture has no
// tables). The routine completes the stored word.
void PredictDirect(MbLayerContext& ctx, MbDescriptor d);
