// H264SyntaxReader_cavlc::ReadResidual: coded_block_pattern, transform_size_8x8_flag of
// inter macroblocks, mb_qp_delta and every residual block of a CAVLC macroblock
// (clause 7.3.5.3), dequantised into MbCache::coeffs.
#include <array>
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "entropy/cavlc_bit_window.h"
#include "entropy/cavlc_parser.h"
#include "mb/dc_transforms.h"
#include "mb/scan_tables.h"
#include "recon/kernel_table.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

// The luma counts: columns 4-7 of cache rows 1-4.
inline void ClearLumaCounts(uint8_t* nnz) {
    static_assert(BlockCachePos[0] == 12 && BlockCachePos[15] == 39, "luma counts in columns 4-7, rows 1-4");
    std::memset(nnz + 12, 0, 4);
    std::memset(nnz + 20, 0, 4);
    std::memset(nnz + 28, 0, 4);
    std::memset(nnz + 36, 0, 4);
}

inline void ClearChromaCounts(uint8_t* nnz) {
#pragma GCC unroll 8
    for (int k = 16; k < 24; ++k) nnz[BlockCachePos[k]] = 0;
}

// The luma blocks (decoding order, bit k) of the quadrants coded_block_pattern codes.
inline uint32_t LumaBlocksOf(uint32_t cbp) {
    static constexpr auto kBlocks = [] {
        std::array<uint16_t, 16> t{};
        for (uint32_t c = 0; c < 16; ++c)
            for (int q = 0; q < 4; ++q) t[c] = uint16_t(t[c] | ((c >> q) & 1u) * (0xFu << (4 * q)));
        return t;
    }();
    return kBlocks[cbp & 15];
}

// Every block of a quadrant in which any block is set.
inline uint32_t QuadrantsCoded(uint32_t blocks) {
    uint32_t t = blocks | (blocks >> 1);
    t = (t | (t >> 2)) & 0x1111u;
    return t * 0xFu;
}

// A 16-bit set of luma blocks from decoding order (bit 4q + s) to raster order (bit
// 4 * row + column). Each byte holds two quadrants side by side: the upper pair of the
// left one and the lower pair of the right one keep their bits, the other two pairs trade
// places.
inline uint32_t RasterOfDecodingOrder(uint32_t b) {
    return (b & 0xC3C3u) | ((b & 0x0C0Cu) << 2) | ((b & 0x3030u) >> 2);
}

}  // namespace

int H264SyntaxReader_cavlc::ReadResidual(DecoderThreadContext* ctx, MbRecord* mb,
                                         StreamReader* rd) {
    MbCache* cache = ctx->mb_cache[0];
    uint8_t* record = ctx->nnz_records + 16 * cache->mb_addr;
    const int32_t kind = mb->mb_kind;
    const bool intra = IsIntraKind(kind);

    // coded_block_pattern and mb_qp_delta read here rather than through the reader's
    // virtual steps (the same codes): no call for either on every macroblock.
    int32_t cbp;
    if (kind == kMbIntra16x16) {
        cbp = mb->coded_block_pattern;
    } else {
        const uint32_t code = CAVLC_Parser::ReadCbpMe(rd, ctx->chroma_format_idc, intra ? 0 : 1);
        if (code == kCavlcBadCbp) return kMbParseError;
        cbp = int32_t(code);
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
    int qp = ctx->qp + ExpGolomb_Parser::ReadSe(rd);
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
    const ScalingMatrixTables& scale = ctx->scaling;
    const int f = mb->mb_field_decoding_flag ? 1 : 0;
    const uint8_t* scan = CoeffScan4x4[f];
    int16_t(*coeffs)[16] = cache->coeffs;
    uint32_t mask = 0;

    // Every luma count cleared first, the coded blocks then overwrite theirs: the blocks
    // of uncoded quadrants count as neighbours with no coefficients.
    ClearLumaCounts(nnz);
    CavlcBlockRun run{LumaBlocksOf(uint32_t(cbp)), 16, coeffs, ~0u, scan, 0, {nullptr, nullptr}};
    if (mb->transform_size_8x8_flag) {
        run.out_mask = ~3u;
        run.scan = CoeffScan8x8Cavlc[f][0];
        run.scan_mask = 3;
        run.scale[0] = scale.level_scale_8x8[intra ? 0 : 1][qp];
        const int32_t coded = parser->ReadBlockRun(w, run, nnz);
        if (coded < 0) return kMbParseError;
        // The 8x8 block counts as coded when any of its four reads carried
        // coefficients (clause 8.7.2.1).
        mask = RasterOfDecodingOrder(QuadrantsCoded(uint32_t(coded)));
    } else if (kind == kMbIntra16x16) {
        alignas(16) int16_t dc[16] = {};
        const int n = parser->ReadBlock<kCavlcBlockIntra16x16Dc>(w, TotalCoeffPredictor(nnz, 0), 16, dc, scan,
                                                                 static_cast<const int32_t*>(nullptr));
        if (n < 0) return kMbParseError;
        if (n) {
            kernels->InvHadamard4x4(dc);
            ScaleCoeffs16(dc, scale.level_scale_4x4[0][qp][0]);
        }
        if (cbp & 15) {
            run.blocks = 0xFFFFu;
            run.max_coeff = 15;
            run.scan = scan + 1;
            run.scale[0] = scale.level_scale_4x4[0][qp];
            const int32_t coded = parser->ReadBlockRun(w, run, nnz);
            if (coded < 0) return kMbParseError;
            mask = RasterOfDecodingOrder(uint32_t(coded));
        }
        for (int k = 0; k < 16; ++k) coeffs[k][0] = dc[BlockRasterIndex[k]];
    } else if (run.blocks) {
        run.scale[0] = scale.level_scale_4x4[intra ? 0 : 3][qp];
        const int32_t coded = parser->ReadBlockRun(w, run, nnz);
        if (coded < 0) return kMbParseError;
        mask = RasterOfDecodingOrder(uint32_t(coded));
    }

    if (cbp & 0x30) {
        const ChromaQpRow& chroma = chroma_rows_[qp];
        const int qpc[2] = {chroma.qpc[0], chroma.qpc[1]};
        for (int comp = 0; comp < 2; ++comp) {
            int16_t* dc = coeffs[16 + 4 * comp];
            const int n = parser->ReadBlock<kCavlcBlockChromaDc>(w, 0, 4, dc,
                                                                 ChromaDcPos, static_cast<const int32_t*>(nullptr));
            if (n < 0) return kMbParseError;
            if (n) InvChromaDC2x2_Strided(dc, chroma.dc_scale[intra ? 0 : 1][comp]);
        }
        if (cbp & 0x20) {
            const CavlcBlockRun ac{0xFF0000u, 15, coeffs, ~0u, scan + 1, 0, {scale.level_scale_4x4[intra ? 1 : 4][qpc[0]], scale.level_scale_4x4[intra ? 2 : 5][qpc[1]]}};
            const int32_t coded = parser->ReadBlockRun(w, ac, nnz);
            if (coded < 0) return kMbParseError;
            mask |= uint32_t(coded);
        } else {
            ClearChromaCounts(nnz);
        }
    } else {
        ClearChromaCounts(nnz);
    }

    mb->coded_4x4_mask |= mask;
    StoreNnzRecord(record, nnz);
    return 0;
}
