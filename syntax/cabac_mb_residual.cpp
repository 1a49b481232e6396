// H264SyntaxReader_cabac::ReadResidual: coded_block_pattern, transform_size_8x8_flag of
// inter macroblocks, mb_qp_delta and QP, every coded_block_flag and residual block of a
// CABAC macroblock (clause 7.3.5.3), dequantised into MbCache::coeffs. The flags go to
// nnz_cache for the later blocks of the macroblock and to coded_4x4_mask and the DC bits
// of coded_block_pattern for later macroblocks and deblocking.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "entropy/cabac_bins.h"
#include "entropy/cabac_element_bins.h"
#include "entropy/cabac_engine.h"
#include "mb/chroma_qp.h"
#include "mb/dc_transforms.h"
#include "mb/scan_tables.h"
#include "recon/kernel_table.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cabac.h"

namespace {

// ctxBlockCat of the blocks read here.
enum BlockCat : int {
    kCatLumaDc = 0,
    kCatLumaAc = 1,
    kCatLuma4x4 = 2,
    kCatChromaDc = 3,
    kCatChromaAc = 4,
};

// coded_block_flag: one regular bin on the macroblock's window.
inline uint32_t CodedBlockFlag(CabacBins& e, CABAC_Parser* p, int cat, uint32_t inc) {
    e.RefillByte();
    return e.Decision(&p->ctx_state[kCtxCodedBlockFlag + 4 * cat + int(inc)]);
}

// The block routines take the window by reference: they get a copy, so that the
// macroblock's own window stays in registers (a window in memory would be stored and
// loaded again around every bin, as the context-state byte stores may alias it).
template <class Routine>
[[gnu::always_inline]] inline void OutOfLine(CabacBins& e, Routine&& routine) {
    CabacBins t = e;
    routine(t);
    e.Keep(t);
}

// ctxIdxInc of a 4x4-type block from the flags of its left and upper neighbours.
inline uint32_t FlagInc(const uint8_t* flags, int p) {
    return uint32_t(flags[p - 1]) + 2u * uint32_t(flags[p - 8]);
}

// coded_block_flag of the 4x4-type block at cache entry pos and, when it is 1, the block.
// Returns the flag, which the caller adds to its masks without a jump.
[[gnu::always_inline]] inline uint32_t FlaggedBlock4x4(CabacBins& e, CABAC_Parser* p, int cat, uint8_t* flags,
                                                       int pos, int16_t* coeffs, const uint8_t* scan,
                                                       const int32_t* row, ContextState* sig,
                                                       ContextState* level, uint32_t num) {
    const uint32_t b = CodedBlockFlag(e, p, cat, FlagInc(flags, pos));
    if (b) OutOfLine(e, [&](CabacBins& t) { CabacResidual4x4(t, coeffs, scan, row, sig, level, num); });
    flags[pos] = uint8_t(b);
    return b;
}

// The four 4x4 blocks of an 8x8 quadrant (or of a chroma plane) in decoding order: their
// cache entries and raster indices from the first block's.
constexpr uint8_t kSubPos[4] = {0, 1, 8, 9};
constexpr uint8_t kSubRaster[4] = {0, 1, 4, 5};
// Cache entry and raster index of each luma quadrant's first block.
constexpr uint8_t kQuadPos[4] = {12, 14, 28, 30};
constexpr uint8_t kQuadRaster[4] = {0, 2, 8, 10};

}  // namespace

int H264SyntaxReader_cabac::ReadResidual(DecoderThreadContext* ctx, MbRecord* mb,
                                         StreamReader* rd) {
    CABAC_Parser* p = parser;
    MbCache* cache = ctx->mb_cache[0];
    const int32_t kind = mb->mb_kind;
    const bool intra = IsIntraKind(kind);

    // One register session of the engine for coded_block_pattern, transform_size_8x8_flag,
    // mb_qp_delta and all the flags and blocks below.
    ContextState* states = p->ctx_state;
    CabacBins e(*p);
    int32_t cbp;
    if (kind == kMbIntra16x16) {
        cbp = mb->coded_block_pattern;
    } else {
        // Six pattern bins and the transform flag take at most 6 bits each: one fill
        // serves them all.
        e.Need(42);
        cbp = int32_t(cabac_bins::CodedBlockPattern<true>(e, states, ctx->neighbour_cbp_top,
                                                          ctx->neighbour_cbp_left, ctx->chroma_format_idc != 0));
        mb->coded_block_pattern = cbp;
        if (cbp == 0) {
            // Without residual neither mb_qp_delta nor QP change.
            e.Store(*p);
            p->prev_mb_qp_delta = 0;
            return 0;
        }
        if (!intra && (cbp & 15) && ctx->transform_8x8_allowed) {
            const MbRecord* a = mb->left_record;
            const MbRecord* b = mb->top_record;
            const uint32_t inc = uint32_t(a && a->transform_size_8x8_flag) + uint32_t(b && b->transform_size_8x8_flag);
            mb->transform_size_8x8_flag = int32_t(e.Decision(&states[kCtxTransform8x8 + inc]));
        }
    }

    // QP_Y with one wrap by 52. mb_qp_delta lies in -26..+27, so one wrap always
    // suffices; the fallback keeps the tables' index in range all the same.
    const int32_t delta = cabac_bins::MbQpDelta(e, states, p->prev_mb_qp_delta != 0);
    p->prev_mb_qp_delta = delta;
    int qp = ctx->qp + delta;
    if (qp < 0 || qp > 51) {
        qp += qp < 0 ? 52 : -52;
        if (qp < 0 || qp > 51) {
            qp = 28;
            if (ctx->current_picture && ctx->current_picture->entry)
                ctx->current_picture->entry->error_decoding.store(1);
        }
    }
    ctx->qp = qp;
    mb->qp = qp;

    const ScalingMatrixTables& scale = ctx->scaling;
    const int f = mb->mb_field_decoding_flag ? 1 : 0;
    const uint8_t* scan = CoeffScan4x4[f];
    int16_t(*coeffs)[16] = cache->coeffs;
    uint8_t* flags = ctx->nnz_cache;
    const uint32_t top_word = ctx->neighbour_cbp_top;
    const uint32_t left_word = ctx->neighbour_cbp_left;
    uint32_t mask = 0;
    uint32_t dc_bits = 0;

    if (kind == kMbIntra16x16) {
        alignas(16) int16_t dc[16] = {};
        if (CodedBlockFlag(e, p, kCatLumaDc, ((left_word >> 8) & 1) + 2 * ((top_word >> 8) & 1))) {
            OutOfLine(e, [&](CabacBins& t) {
                CabacResidualDc(t, dc, scan, p->SigContexts(kCatLumaDc, uint32_t(f)), p->LevelContexts(kCatLumaDc),
                                16);
            });
            dc_bits |= 0x100;
            // The result is in raster order of the sixteen blocks.
            kernels->InvHadamard4x4(dc);
            ScaleCoeffs16(dc, scale.level_scale_4x4[0][qp][0]);
        }
        if ((cbp & 15) == 0) {
            for (int k = 0; k < 16; ++k) coeffs[k][0] = dc[BlockRasterIndex[k]];
        } else {
            const int32_t* row = scale.level_scale_4x4[0][qp];
            ContextState* sig = p->SigContexts(kCatLumaAc, uint32_t(f));
            ContextState* level = p->LevelContexts(kCatLumaAc);
            for (int k = 0; k < 16; ++k) {
                const int pos = BlockCachePos[k];
                const uint32_t b = CodedBlockFlag(e, p, kCatLumaAc, FlagInc(flags, pos));
                if (b) {
                    OutOfLine(e, [&](CabacBins& t) { CabacResidual4x4(t, coeffs[k], scan + 1, row, sig, level, 15); });
                    mask |= 1u << BlockRasterIndex[k];
                }
                flags[pos] = uint8_t(b);
                coeffs[k][0] = dc[BlockRasterIndex[k]];
            }
        }
    } else if (mb->transform_size_8x8_flag) {
        // 8x8 blocks carry no coded_block_flag: a block with its pattern bit set counts as
        // coded in all four of its 4x4 positions.
        const int32_t* row = scale.level_scale_8x8[intra ? 0 : 1][qp];
        const uint8_t* scan8 = CoeffScan8x8[f];
        // The coded quadrants one after the other: a test of every pattern bit would be a
        // jump the predictor can't learn.
        for (uint32_t m = uint32_t(cbp) & 15u; m != 0; m &= m - 1) {
            const int q = __builtin_ctz(m);
            mask |= 0x33u << kQuadRaster[q];
            OutOfLine(e, [&](CabacBins& t) { CabacResidual8x8(t, coeffs[4 * q], scan8, row, p->ctx_state, uint32_t(f)); });
        }
    } else {
        const int32_t* row = scale.level_scale_4x4[intra ? 0 : 3][qp];
        ContextState* sig = p->SigContexts(kCatLuma4x4, uint32_t(f));
        ContextState* level = p->LevelContexts(kCatLuma4x4);
        // Blocks of uncoded quadrants count as not coded; the coded quadrants overwrite
        // their entries below.
        for (int r = 12; r <= 36; r += 8) std::memset(flags + r, 0, 4);
        for (uint32_t m = uint32_t(cbp) & 15u; m != 0; m &= m - 1) {
            const int q = __builtin_ctz(m);
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const uint32_t b = FlaggedBlock4x4(e, p, kCatLuma4x4, flags, kQuadPos[q] + kSubPos[j],
                                                   coeffs[4 * q + j], scan, row, sig, level, 16);
                mask |= b << (kQuadRaster[q] + kSubRaster[j]);
            }
        }
    }

    if (cbp & 0x30) {
        const PpsRecord* pps = ctx->active_pps;
        const int qpc[2] = {ChromaQp(qp, pps->chroma_qp_index_offset),
                            ChromaQp(qp, pps->second_chroma_qp_index_offset)};
        ContextState* sig = p->SigContexts(kCatChromaDc, uint32_t(f));
        ContextState* level = p->LevelContexts(kCatChromaDc);
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) {
            const uint32_t bit = 7u - uint32_t(c);  // Cb bit 7, Cr bit 6
            const uint32_t inc = ((left_word >> bit) & 1) + 2 * ((top_word >> bit) & 1);
            if (CodedBlockFlag(e, p, kCatChromaDc, inc)) {
                int16_t* dc = coeffs[16 + 4 * c];
                OutOfLine(e, [&](CabacBins& t) { CabacResidualDc(t, dc, ChromaDcPos, sig, level, 4); });
                dc_bits |= 1u << bit;
                // A block without coefficients transforms to zeros: only coded ones run.
                InvChromaDC2x2_Strided(dc, scale.level_scale_4x4[(intra ? 1 : 4) + c][qpc[c]][0]);
            }
        }
        if (cbp & 0x20) {
            ContextState* sig_ac = p->SigContexts(kCatChromaAc, uint32_t(f));
            ContextState* level_ac = p->LevelContexts(kCatChromaAc);
            for (int c = 0; c < 2; ++c) {
                const int32_t* row = scale.level_scale_4x4[(intra ? 1 : 4) + c][qpc[c]];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    const int k = 16 + 4 * c + j;
                    const uint32_t b = FlaggedBlock4x4(e, p, kCatChromaAc, flags, BlockCachePos[k], coeffs[k],
                                                       scan + 1, row, sig_ac, level_ac, 15);
                    mask |= b << k;
                }
            }
        }
    }

    e.Store(*p);
    mb->coded_block_pattern = cbp | int32_t(dc_bits);
    mb->coded_4x4_mask = mask;
    return 0;
}
