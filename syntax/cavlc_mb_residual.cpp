// H264SyntaxReader_cavlc::ReadResidual: coded_block_pattern, transform_size_8x8_flag of
// inter macroblocks, mb_qp_delta and every residual block of a CAVLC macroblock
// (clause 7.3.5.3), dequantised into MbCache::coeffs.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "entropy/cavlc_bit_window.h"
#include "entropy/cavlc_parser.h"
#include "mb/chroma_qp.h"
#include "mb/dc_transforms.h"
#include "mb/scan_tables.h"
#include "recon/kernel_table.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

// The four blocks of quadrant q lie at p, p + 1, p + 8 and p + 9 of the cache.
inline void ClearQuadrantCounts(uint8_t* nnz, int q) {
    const int p = BlockCachePos[4 * q];
    nnz[p] = nnz[p + 1] = nnz[p + 8] = nnz[p + 9] = 0;
}

}  // namespace

int H264SyntaxReader_cavlc::ReadResidual(DecoderThreadContext* ctx, MbRecord* mb,
                                         StreamReader* rd) {
    MbCache* cache = ctx->mb_cache[0];
    uint8_t* record = ctx->nnz_records + 16 * cache->mb_addr;
    const int32_t kind = mb->mb_kind;
    const bool intra = IsIntraKind(kind);

    int32_t cbp;
    if (kind == kMbIntra16x16) {
        cbp = mb->coded_block_pattern;
    } else {
        cbp = ReadCodedBlockPattern(ctx, rd, intra);
        if (cbp < 0) return kMbParseError;
        mb->coded_block_pattern = cbp;
    }
    if (!intra && (cbp & 15) && ctx->transform_8x8_allowed)
        mb->transform_size_8x8_flag = int32_t(ExpGolomb_Parser::ReadBit(rd));

    if (cbp == 0 && kind != kMbIntra16x16) {
        std::memset(record, 0, 13);
        return 0;
    }

    // QP_Y with one wrap by 52 (clause 7.4.5); anything further is outside mb_qp_delta's
    // range.
    int qp = ctx->qp + ReadMbQpDelta(ctx, rd);
    if (qp < 0 || qp > 51) {
        qp += qp < 0 ? 52 : -52;
        if (qp < 0 || qp > 51) return kMbParseError;
    }
    ctx->qp = qp;
    mb->qp = qp;

    // Every block of the macroblock reads from one window; the reader takes its position
    // back once, also when a block fails (the window then stands where that block began).
    CavlcBitWindow w;
    OpenBitWindow(*rd, &w);
    const int result = ReadResidualBlocks(ctx, mb, &w, cbp, qp, intra);
    CloseBitWindow(w, rd);
    return result;
}

int H264SyntaxReader_cavlc::ReadResidualBlocks(DecoderThreadContext* ctx, MbRecord* mb,
                                               CavlcBitWindow* w, int32_t cbp, int qp,
                                               bool intra) {
    MbCache* cache = ctx->mb_cache[0];
    uint8_t* nnz = ctx->nnz_cache;
    uint8_t* record = ctx->nnz_records + 16 * cache->mb_addr;
    const int32_t kind = mb->mb_kind;
    const PpsRecord* pps = ctx->active_pps;
    const ScalingMatrixTables& scale = ctx->scaling;
    const int f = mb->mb_field_decoding_flag ? 1 : 0;
    const uint8_t* scan = CoeffScan4x4[f];
    int16_t(*coeffs)[16] = cache->coeffs;
    uint32_t mask = 0;

    if (mb->transform_size_8x8_flag) {
        const int32_t* s8 = scale.level_scale_8x8[intra ? 0 : 1][qp];
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1 << q))) {
                ClearQuadrantCounts(nnz, q);
                continue;
            }
            int total = 0;
            for (int i = 0; i < 4; ++i) {
                const int k = 4 * q + i;
                const int n = parser->ReadBlock<kCavlcBlockScaled>(w, TotalCoeffPredictor(nnz, k), 16, coeffs[4 * q],
                                                                   CoeffScan8x8Cavlc[f][i], s8);
                if (n < 0) return kMbParseError;
                nnz[BlockCachePos[k]] = uint8_t(n);
                total += n;
            }
            // The 8x8 block counts as coded when any of its four reads carried
            // coefficients (clause 8.7.2.1).
            if (total) mask |= 0x33u << BlockRasterIndex[4 * q];
        }
    } else if (kind == kMbIntra16x16) {
        alignas(16) int16_t dc[16] = {};
        const int n = parser->ReadBlock<kCavlcBlockIntra16x16Dc>(w, TotalCoeffPredictor(nnz, 0), 16, dc, scan,
                                                                 static_cast<const int32_t*>(nullptr));
        if (n < 0) return kMbParseError;
        if (n) {
            kernels->InvHadamard4x4(dc);
            ScaleCoeffs16(dc, scale.level_scale_4x4[0][qp][0]);
        }
        if ((cbp & 15) == 0) {
            for (int k = 0; k < 16; ++k) {
                coeffs[k][0] = dc[BlockRasterIndex[k]];
                nnz[BlockCachePos[k]] = 0;
            }
        } else {
            const int32_t* s4 = scale.level_scale_4x4[0][qp];
            for (int k = 0; k < 16; ++k) {
                const int m = parser->ReadBlock<kCavlcBlockScaled>(w, TotalCoeffPredictor(nnz, k), 15, coeffs[k], scan + 1,
                                                                   s4);
                if (m < 0) return kMbParseError;
                nnz[BlockCachePos[k]] = uint8_t(m);
                coeffs[k][0] = dc[BlockRasterIndex[k]];
                if (m) mask |= 1u << BlockRasterIndex[k];
            }
        }
    } else {
        const int32_t* s4 = scale.level_scale_4x4[intra ? 0 : 3][qp];
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1 << q))) {
                ClearQuadrantCounts(nnz, q);
                continue;
            }
            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                const int n = parser->ReadBlock<kCavlcBlockScaled>(w, TotalCoeffPredictor(nnz, k), 16, coeffs[k], scan, s4);
                if (n < 0) return kMbParseError;
                nnz[BlockCachePos[k]] = uint8_t(n);
                if (n) mask |= 1u << BlockRasterIndex[k];
            }
        }
    }

    if (cbp & 0x30) {
        const int qpc[2] = {ChromaQp(qp, pps->chroma_qp_index_offset),
                            ChromaQp(qp, pps->second_chroma_qp_index_offset)};
        for (int comp = 0; comp < 2; ++comp) {
            int16_t* dc = coeffs[16 + 4 * comp];
            const int n = parser->ReadBlock<kCavlcBlockChromaDc>(w, 0, 4, dc,
                                                                 ChromaDcPos, static_cast<const int32_t*>(nullptr));
            if (n < 0) return kMbParseError;
            if (n) {
                const int list = (intra ? 1 : 4) + comp;
                InvChromaDC2x2_Strided(dc, scale.level_scale_4x4[list][qpc[comp]][0]);
            }
        }
        if (cbp & 0x20) {
            for (int comp = 0; comp < 2; ++comp) {
                const int32_t* s4 = scale.level_scale_4x4[(intra ? 1 : 4) + comp][qpc[comp]];
                for (int k = 16 + 4 * comp; k < 20 + 4 * comp; ++k) {
                    const int n = parser->ReadBlock<kCavlcBlockScaled>(w, TotalCoeffPredictor(nnz, k), 15, coeffs[k],
                                                                       scan + 1, s4);
                    if (n < 0) return kMbParseError;
                    nnz[BlockCachePos[k]] = uint8_t(n);
                    if (n) mask |= 1u << k;
                }
            }
        } else {
            for (int k = 16; k < 24; ++k) nnz[BlockCachePos[k]] = 0;
        }
    } else {
        for (int k = 16; k < 24; ++k) nnz[BlockCachePos[k]] = 0;
    }

    mb->coded_4x4_mask |= mask;
#pragma GCC unroll 13
    for (int i = 0; i < 13; ++i) record[i] = nnz[NzCountCachePos[i]];
    return 0;
}
