// residual() of a CAVLC macroblock on the host: every residual_block_cavlc() through the
// shared reader, dequantised into the context's coefficient blocks, the counts that
// later blocks and macroblocks predict nC from, then the host inverse transform.
#include "dxva_mb/mb_layer.h"

#include "dxva_mb/mb_parse.h"
#include "entropy/cavlc_bit_window.h"
#include "mb/chroma_qp.h"
#include "mb/dc_transforms.h"
#include "mb/host_residual.h"
#include "mb/scan_tables.h"

namespace {

// nC of the 4x4 block at cache entry p: unavailable neighbours hold 64, so one add and
// one compare tell both, one or no neighbour.
inline int PredictNc(const uint8_t* nnz, int p) {
    const int s = nnz[p - 1] + nnz[p - 8];
    return s < 64 ? (s + 1) >> 1 : s & 31;
}

inline void ClearQuadrantCounts(uint8_t* nnz, int q) {
    for (int k = 4 * q; k < 4 * q + 4; ++k) nnz[BlockCachePos[k]] = 0;
}

// The blocks of one macroblock, all read from one bit window.
int32_t ReadBlocks(MbLayerContext& ctx, CavlcBitWindow* w, MbDescriptor d, uint32_t cbp, int32_t qp) {
    const MbPictureState& pic = *ctx.picture;
    const CAVLC_Parser* parser = ctx.cavlc;
    uint8_t* nnz = ctx.nnz_cache;
    int16_t(*coeffs)[16] = ctx.coeffs;
    const bool intra = MbIsIntra(d);
    const int f = (d & kMbField) ? 1 : 0;
    const uint8_t* scan = CoeffScan4x4[f];
    uint32_t mask = 0;

    if (d & kMbTransform8x8) {
        const int32_t* s8 = pic.level_scale_8x8[intra ? 0 : 1][qp];
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1u << q))) {
                ClearQuadrantCounts(nnz, q);
                continue;
            }
            int total = 0;
            for (int i = 0; i < 4; ++i) {
                const int p = BlockCachePos[4 * q + i];
                const int n = parser->ReadBlock<kCavlcBlockScaled>(w, PredictNc(nnz, p), 16, coeffs[4 * q], CoeffScan8x8Cavlc[f][i], s8);
                if (n < 0) return kMbParseFailed;
                nnz[p] = uint8_t(n);
                total += n;
            }
            if (total) mask |= 0x33u << BlockRasterIndex[4 * q];
        }
    } else if (d & kMbIntra16x16) {
        alignas(16) int16_t dc[16] = {};
        const int n = parser->ReadBlock<kCavlcBlockIntra16x16Dc>(w, PredictNc(nnz, BlockCachePos[0]), 16, dc, scan, nullptr);
        if (n < 0) return kMbParseFailed;
        if (n) {
            InvHadamard4x4_C(dc);  // raster block order
            ScaleCoeffs16(dc, pic.level_scale_4x4[0][qp][0]);
        }
        const int32_t* s4 = pic.level_scale_4x4[0][qp];
        for (int k = 0; k < 16; ++k) {
            const int p = BlockCachePos[k];
            int m = 0;
            if (cbp & 15) {
                m = parser->ReadBlock<kCavlcBlockScaled>(w, PredictNc(nnz, p), 15, coeffs[k],
                                                         scan + 1, s4);
                if (m < 0) return kMbParseFailed;
                if (m) mask |= 1u << BlockRasterIndex[k];
            }
            nnz[p] = uint8_t(m);
            coeffs[k][0] = dc[BlockRasterIndex[k]];
        }
    } else {
        const int32_t* s4 = pic.level_scale_4x4[intra ? 0 : 3][qp];
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1u << q))) {
                ClearQuadrantCounts(nnz, q);
                continue;
            }
            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                const int p = BlockCachePos[k];
                const int n =
                    parser->ReadBlock<kCavlcBlockScaled>(w, PredictNc(nnz, p), 16, coeffs[k], scan, s4);
                if (n < 0) return kMbParseFailed;
                nnz[p] = uint8_t(n);
                if (n) mask |= 1u << BlockRasterIndex[k];
            }
        }
    }

    if (cbp & 0x30) {
        const int32_t qpc[2] = {ChromaQp(qp, pic.chroma_qp_index_offset),
                                ChromaQp(qp, pic.second_chroma_qp_index_offset)};
        const int list = intra ? 1 : 4;  // Cb; Cr is the next list
        for (int comp = 0; comp < 2; ++comp) {
            int16_t* dc = coeffs[16 + 4 * comp];
            const int n =
                parser->ReadBlock<kCavlcBlockChromaDc>(w, 0, 4, dc, ChromaDcPos, nullptr);
            if (n < 0) return kMbParseFailed;
            if (n) InvChromaDC2x2_Strided(dc, pic.level_scale_4x4[list + comp][qpc[comp]][0]);
        }
        for (int comp = 0; comp < 2; ++comp) {
            const int32_t* s4 = pic.level_scale_4x4[list + comp][qpc[comp]];
            for (int k = 16 + 4 * comp; k < 20 + 4 * comp; ++k) {
                const int p = BlockCachePos[k];
                int n = 0;
                if (cbp & 0x20) {
                    n = parser->ReadBlock<kCavlcBlockScaled>(w, PredictNc(nnz, p), 15, coeffs[k],
                                                             scan + 1, s4);
                    if (n < 0) return kMbParseFailed;
                    if (n) mask |= 1u << k;
                }
                nnz[p] = uint8_t(n);
            }
        }
    } else {
        for (int k = 16; k < 24; ++k) nnz[BlockCachePos[k]] = 0;
    }

    MbSideArrays& side = *pic.side;
    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    side.coded_mask[addr] = mask;
    uint8_t* counts = side.nz_counts[addr];
    for (int i = 0; i < 13; ++i) counts[i] = nnz[NzCountCachePos[i]];
    EmitResidual(ctx, {coeffs, mask, cbp, intra, (d & kMbTransform8x8) != 0});
    return 0;
}

}  // namespace

int32_t DecodeResidual_CAVLC(MbLayerContext& ctx, MbDescriptor d, uint32_t cbp, int32_t qp) {
    // The reader takes the window's position back also when a block fails: the window then
    // stands where that block began, as the reader did.
    CavlcBitWindow w;
    OpenBitWindow(ctx.reader, &w);
    const int32_t result = ReadBlocks(ctx, &w, d, cbp, qp);
    CloseBitWindow(w, &ctx.reader);
    return result;
}
