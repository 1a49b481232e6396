// residual() of a CABAC macroblock on the host: every coded_block_flag with its
// neighbour contexts, the residual blocks through the shared CABAC routines,
// dequantised into the context's coefficient blocks, the coded-block bookkeeping that
// later macroblocks' contexts read, then the host inverse transform.
#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_parse.h"
#include "mb/chroma_qp.h"
#include "mb/dc_transforms.h"
#include "mb/host_residual.h"
#include "mb/scan_tables.h"

namespace {

// ctxBlockCat of the 4:2:0 blocks.
enum BlockCat : int32_t {
    kCatLumaDc = 0,
    kCatLumaAc = 1,
    kCatLuma4x4 = 2,
    kCatChromaDc = 3,
    kCatChromaAc = 4,
};

}  // namespace

// Parses luma, then chroma DC, then chroma AC, as the stream orders them. The returned pattern has
// bit 8 added for a coded luma DC block and bits 7 and 6 for Cb and Cr DC. In the mask, bits 0 to
// 15 are luma blocks in raster order, 16 to 19 Cb and 20 to 23 Cr.
uint32_t DecodeResidual_CABAC(MbLayerContext& ctx, MbDescriptor d, uint32_t cbp, int32_t qp) {
    const MbPictureState& pic = *ctx.picture;
    CABAC_Parser* p = &ctx.cabac;
    uint8_t* flags = ctx.nnz_cache;
    int16_t(*coeffs)[16] = ctx.coeffs;
    const bool intra = MbIsIntra(d);
    const uint32_t f = ctx.field_residual;
    const uint8_t* scan = CoeffScan4x4[f];
    const uint32_t wb = ctx.top_cbp_bits, wa = ctx.left_cbp_bits;
    uint32_t mask = 0;
    uint32_t dc_bits = 0;

    if (d & kMbTransform8x8) {
        // 8x8 blocks carry no coded_block_flag: a quadrant with its pattern bit is coded.
        const int32_t* s8 = pic.level_scale_8x8[intra ? 0 : 1][qp];
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1u << q))) continue;
            // 0x33 is a 2x2 group of blocks in the raster mask, bits 0, 1, 4 and 5. Quadrant 1
            // starts at raster index 2 and gives 0xCC.
            mask |= 0x33u << BlockRasterIndex[4 * q];
            if (f)
                CabacResidual8x8Field(p, coeffs[4 * q], CoeffScan8x8[1], s8);
            else
                CabacResidual8x8Frame(p, coeffs[4 * q], CoeffScan8x8[0], s8);
        }
    } else if (d & kMbIntra16x16) {
        // Zeroed so that an uncoded DC block still yields sixteen zero values for the copy below.
        alignas(16) int16_t dc[16] = {};
        // Parser state shared by the block kinds; it must be set before the first block of each
        // kind is decoded.
        p->first_scan_index = 0;
        if (p->DecodeCodedBlockFlag(wb, wa, flags, kCatLumaDc, 0)) {
            CabacResidualDc(p, dc, scan, p->SigContexts(kCatLumaDc, f), p->LevelContexts(kCatLumaDc));
            dc_bits |= 0x100;
            InvHadamard4x4_C(dc);  // raster block order
            ScaleCoeffs16(dc, pic.level_scale_4x4[0][qp][0]);
        }
        if (cbp & 15) {
            const int32_t* s4 = pic.level_scale_4x4[0][qp];
            ContextState* sig = p->SigContexts(kCatLumaAc, f);
            ContextState* level = p->LevelContexts(kCatLumaAc);
            p->first_scan_index = 1;
            for (int k = 0; k < 16; ++k) {
                const uint32_t b = p->DecodeCodedBlockFlag(wb, wa, flags, kCatLumaAc, k);
                if (b) {
                    // AC blocks start at scan position 1, hence scan + 1; coefficient 0 is filled
                    // from dc afterwards.
                    CabacResidual4x4(p, coeffs[k], scan + 1, s4, sig, level);
                    mask |= 1u << BlockRasterIndex[k];
                }
                // Stored at once, because the contexts of the following blocks read it.
                flags[BlockCachePos[k]] = uint8_t(b);
            }
        }
        // dc is in raster order and the blocks in decoding order, so block 4 takes dc[2].
        for (int k = 0; k < 16; ++k) coeffs[k][0] = dc[BlockRasterIndex[k]];
    } else {
        // Scale lists 0 to 2 serve intra Y, Cb and Cr, and 3 to 5 the same for inter.
        const int32_t* s4 = pic.level_scale_4x4[intra ? 0 : 3][qp];
        ContextState* sig = p->SigContexts(kCatLuma4x4, f);
        ContextState* level = p->LevelContexts(kCatLuma4x4);
        p->first_scan_index = 0;
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1u << q))) {
                // An uncoded quadrant counts as flag 0 in the contexts of later blocks, so its
                // entries must not keep old values.
                for (int k = 4 * q; k < 4 * q + 4; ++k) flags[BlockCachePos[k]] = 0;
                continue;
            }
            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                const uint32_t b = p->DecodeCodedBlockFlag(wb, wa, flags, kCatLuma4x4, k);
                if (b) {
                    CabacResidual4x4(p, coeffs[k], scan, s4, sig, level);
                    mask |= 1u << BlockRasterIndex[k];
                }
                flags[BlockCachePos[k]] = uint8_t(b);
            }
        }
    }

    // Either chroma bit means DC is present; 0x20 adds the AC blocks.
    if (cbp & 0x30) {
        // Cb and Cr have separate QP offsets, so each gets its own scale row.
        const int32_t qpc[2] = {ChromaQp(qp, pic.chroma_qp_index_offset),
                                ChromaQp(qp, pic.second_chroma_qp_index_offset)};
        const int list = intra ? 1 : 4;  // Cb; Cr is the next list
        p->first_scan_index = 12;
        ContextState* sig = p->SigContexts(kCatChromaDc, f);
        ContextState* level = p->LevelContexts(kCatChromaDc);
        for (int comp = 0; comp < 2; ++comp) {
            if (!p->DecodeCodedBlockFlag(wb, wa, flags, kCatChromaDc, comp)) continue;
            // Chroma DC is decoded and transformed within the component's own coefficient blocks,
            // so there is no copy step as for luma.
            int16_t* dc = coeffs[16 + 4 * comp];
            CabacResidualDc(p, dc, ChromaDcPos, sig, level);
            dc_bits |= 0x80u >> comp;  // Cb bit 7, Cr bit 6
            InvChromaDC2x2_Strided(dc, pic.level_scale_4x4[list + comp][qpc[comp]][0]);
        }
        if (cbp & 0x20) {
            ContextState* sig_ac = p->SigContexts(kCatChromaAc, f);
            ContextState* level_ac = p->LevelContexts(kCatChromaAc);
            p->first_scan_index = 1;
            for (int comp = 0; comp < 2; ++comp) {
                const int32_t* s4 = pic.level_scale_4x4[list + comp][qpc[comp]];
                for (int k = 16 + 4 * comp; k < 20 + 4 * comp; ++k) {
                    const uint32_t b = p->DecodeCodedBlockFlag(wb, wa, flags, kCatChromaAc, k);
                    if (b) {
                        CabacResidual4x4(p, coeffs[k], scan + 1, s4, sig_ac, level_ac);
                        // Chroma blocks use their index k directly as the mask bit, without the
                        // raster mapping of luma.
                        mask |= 1u << k;
                    }
                    flags[BlockCachePos[k]] = uint8_t(b);
                }
            }
        }
    }

    const uint32_t addr = uint32_t(ctx.CurrMbAddr);
    pic.side->coded_mask[addr] = mask;
    // Also reached with an empty pattern, for I_NxN macroblocks. It is given the pattern without
    // the DC flags, which go only into the return value.
    EmitResidual(ctx, {coeffs, mask, cbp, intra, (d & kMbTransform8x8) != 0});
    return cbp | dc_bits;
}
