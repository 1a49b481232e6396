// Reconstruction of one macroblock of a frame or field picture without MBAFF:
// prediction, residual, the unfiltered edges kept for intra prediction (in slices that
// deblock as they go, a row at a time), margins of reference pictures and the picture's
// progress word.
#include "recon/mb_reconstruct.h"
#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "recon/block_positions.h"
#include "recon/edge_padding.h"
#include "recon/intra_pred.h"
#include "recon/kernel_table.h"
#include "recon/mb_edge_samples.h"
#include "recon/mb_predict.h"
#include "recon/picture_progress.h"
#include "recon/row_deblocking.h"
#include "syntax/mb_record.h"

namespace {

// Raster index of the top-left 4x4 block of each 8x8 block.
constexpr int kRaster8x8[4] = {0, 2, 8, 10};

inline bool Coded(uint32_t mask, int raster) { return (mask >> raster) & 1u; }

// The residual of the luma blocks blk, blk + 1 (blk even: side by side in one row) added
// to the prediction. Blocks whose coded_4x4_mask bit is clear hold zeros, or a DC value
// alone where dc says so (Intra_16x16), and the whole transform of zeros adds nothing, so
// one call serves the pair whatever its mix.
inline void AddPairResidual(const KernelTable& k, uint32_t coded, uint8_t* luma, int stride,
                            int16_t (*coeffs)[16], int blk, bool dc) {
    const int x = kLuma4x4BlockX[blk], y = kLuma4x4BlockY[blk];
    uint8_t* dst = luma + 4 * y * stride + 4 * x;
    if ((coded >> (4 * y + x)) & 3u)
        k.InvTransform4x4PairAdd(dst, stride, coeffs[blk]);
    else if (dc && (coeffs[blk][0] | coeffs[blk + 1][0]) != 0)
        k.InvTransformDc4x4PairAdd(dst, stride, coeffs[blk]);
}

// Intra_4x4 / Intra_8x8 mode of the block at (x4, y4); anything but 0..8 acts as 0.
inline int IntraMode(const MbCache* mc, int x4, int y4) {
    const uint8_t m = uint8_t(mc->intra_mode_cache[12 + x4 + 8 * y4]);
    return m > 8 ? 0 : m;
}

// Neighbour pointers of the luma block at (x, y) samples inside the macroblock: inside
// the macroblock its own reconstructed (not yet deblocked) samples, across its top and
// left edges the saved unfiltered copies.
struct NxNNeighbours {
    const uint8_t* top;
    const uint8_t* left;
    int left_stride;
};

inline NxNNeighbours Neighbours(const MbPlanes& p, const IntraEdges& e, int x, int y) {
    uint8_t* dst = p.luma + y * p.stride + x;
    NxNNeighbours n;
    n.top = y == 0 ? e.luma_top + x : dst - p.stride;
    if (x == 0) {
        n.left = e.luma_left + y * e.luma_left_stride;
        n.left_stride = e.luma_left_stride;
    } else {
        n.left = dst - 1;
        n.left_stride = p.stride;
    }
    return n;
}

// Intra prediction in a slice that deblocks nothing while it is decoded: the picture
// holds the unfiltered neighbours. Luma reads them in place (the corner one row above
// the left column); chroma from a staged copy, as its predictors take Cr's neighbours
// at fixed distances from Cb's.
void PredictIntraFromPicture(const KernelTable& k, const MbRecord* mb, MbCache* mc,
                             const MbPlanes& p, bool chroma) {
    alignas(16) uint8_t staged[kStagedChromaBytes];
    if (chroma) StageChromaEdges(p.cb, p.cr, p.stride >> 1, staged);
    const IntraEdges e{p.luma - p.stride, p.luma - 1, p.stride, staged + kStagedCbTop,
                       kStagedTopPlaneStep, staged + kStagedCbColumn, 1};
    PredictIntraMb(k, mb, mc, p, e, chroma);
}

}  // namespace

void PredictIntraMb(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p,
                    const IntraEdges& e, bool chroma) {
    const uint32_t* avail = mc->intra_avail;
    // Chroma first: the Cr samples above lie 2 x top_plane_step after Cb's.
    if (chroma) {
        const int mode = mb->intra_chroma_pred_mode & 3;
        IntraChromaPredFn* pred = mode ? k.chroma_pred[mode - 1]
                                       : k.chroma_dc[ChromaDcCode(avail[kAvailTop], avail[kAvailLeft])];
        pred(e.cb_top, e.cb_left, e.chroma_left_stride, e.top_plane_step, p.cb, p.cr, p.stride >> 1);
    }

    const uint32_t coded = mb->coded_4x4_mask;
    switch (mb->mb_kind) {
    case kMbIntra16x16:
        k.Intra16x16_Predict(avail, e.luma_top, e.luma_left, e.luma_left_stride, p.luma,
                             p.stride, mb->intra16x16_pred_mode);
        // The Intra_16x16 DC value sits in coefficient 0 of each block.
        for (int pair = 0; pair < 16; pair += 2)
            AddPairResidual(k, coded, p.luma, p.stride, mc->coeffs, pair, true);
        break;
    case kMbIntra4x4:
        // Each block predicts from its reconstructed predecessors.
        for (int blk = 0; blk < 16; ++blk) {
            const int x = kLuma4x4BlockX[blk], y = kLuma4x4BlockY[blk];
            uint8_t* dst = p.luma + 4 * y * p.stride + 4 * x;
            const NxNNeighbours n = Neighbours(p, e, 4 * x, 4 * y);
            k.intra4x4[IntraMode(mc, x, y)](avail, n.top, n.left, n.left_stride, dst, p.stride, blk);
            if (Coded(coded, 4 * y + x)) k.InvTransform4x4Add(dst, p.stride, mc->coeffs[blk]);
        }
        break;
    case kMbIntra8x8:
        for (int q = 0; q < 4; ++q) {
            const int x = 2 * (q & 1), y = q & 2;
            uint8_t* dst = p.luma + 4 * y * p.stride + 4 * x;
            const NxNNeighbours n = Neighbours(p, e, 4 * x, 4 * y);
            k.intra8x8[IntraMode(mc, x, y)](avail, n.top, n.left, n.left_stride, dst, p.stride, 4 * q);
            if (Coded(coded, kRaster8x8[q])) k.InvTransform8x8Add(dst, p.stride, mc->coeffs[4 * q]);
        }
        break;
    default:
        break;
    }
}

void AddInterLumaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p) {
    const uint32_t coded = mb->coded_4x4_mask;
    if ((coded & 0xFFFFu) == 0) return;
    if (mb->transform_size_8x8_flag) {
        for (int q = 0; q < 4; ++q)
            if (Coded(coded, kRaster8x8[q]))
                k.InvTransform8x8Add(p.luma + 8 * (q >> 1) * p.stride + 8 * (q & 1), p.stride,
                                     mc->coeffs[4 * q]);
        return;
    }
    for (int blk = 0; blk < 16; blk += 2) AddPairResidual(k, coded, p.luma, p.stride, mc->coeffs, blk, false);
}

void AddChromaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p) {
    if (((mb->coded_block_pattern >> 4) & 3) == 0) return;
    const int cs = p.stride >> 1;
    uint8_t* planes[2] = {p.cb, p.cr};
    const uint32_t coded = mb->coded_4x4_mask;
    // By rows of two blocks, as the luma: a pair without AC coefficients adds its DC values.
    for (int blk = 16; blk < 24; blk += 2) {
        uint8_t* dst = planes[(blk - 16) >> 2] + ((blk & 2) ? 4 * cs : 0);
        int16_t* c = mc->coeffs[blk];
        if ((coded >> blk) & 3u)
            k.InvTransform4x4PairAdd(dst, cs, c);
        else if ((c[0] | c[16]) != 0)
            k.InvTransformDc4x4PairAdd(dst, cs, c);
    }
}

int32_t ReconstructMb(const KernelTable& kernels, const DecoderOptions& options, const SpsRecord* sps,
                      DecoderThreadContext* ctx) {
    MbCache* mc = ctx->mb_cache[1];
    PictureRecord* pic = ctx->current_picture;
    const uint32_t addr = mc->mb_addr;
    const MbRecord* mb = &ctx->mb_records[addr];
    const uint32_t W = ctx->pic_width_in_mbs;
    const uint32_t mb_x = uint32_t(mc->mb_x), mb_y = uint32_t(mc->mb_y);
    const int field = pic->structure != kFramePicture ? 1 : 0;
    MbPlanes p{pic->plane_y[16 * mb_y] + 16 * mb_x, pic->plane_cb[8 * mb_y] + 8 * mb_x,
               pic->plane_cr[8 * mb_y] + 8 * mb_x, int(pic->stride) << field};
    uint8_t* luma_row_a = ctx->saved_bottom_rows_luma + 16 * mb_x;
    uint8_t* chroma_row_a = ctx->saved_bottom_rows_chroma + 8 * mb_x;
    const uint32_t luma_row_length = 16 * W, chroma_quarter = 8 * W;

    const int32_t kind = mb->mb_kind;
    // A monochrome picture's chroma planes keep their 128.
    const bool chroma = ctx->chroma_format_idc != 0;
    const bool deblocks = ctx->slice_deblocks_mbs != 0;
    if (kind == kMbPcm) {
        WritePcmSamples(p.luma, chroma ? p.cb : nullptr, p.cr, &mc->coeffs[0][0], p.stride);
    } else {
        if (kind > kMb8x8 && !deblocks) {
            PredictIntraFromPicture(kernels, mb, mc, p, chroma);
        } else if (kind > kMb8x8) {
            uint8_t* column = ctx->saved_right_column;
            // The left macroblock waits unfiltered in the picture (its row is deblocked
            // once complete); the corners and the row above come from the saved samples.
            SaveMbRightColumns(p.luma - 16, p.cb - 8, p.cr - 8, column, p.stride);
            const IntraEdges e{luma_row_a + luma_row_length, column + kSavedLumaColumn, 1,
                               chroma_row_a + chroma_quarter, int(chroma_quarter),
                               column + kSavedCbColumn, 1};
            PredictIntraMb(kernels, mb, mc, p, e, chroma);
        } else {
            PredictInterMb(kernels, sps, ctx, mb, p);
            // Skipped macroblocks and many others have no residual: no call for them.
            if (mb->coded_4x4_mask & 0xFFFFu) AddInterLumaResidual(kernels, mb, mc, p);
        }
        if ((mb->coded_block_pattern >> 4) & 3) AddChromaResidual(kernels, mb, mc, p);
    }
    if (deblocks) {
        // The bottom row is kept unfiltered for the row below; the row's deblocking, its
        // margins and progress wait for its last macroblock (recon/row_deblocking.h).
        SaveMbEdgeSamples(p.luma, p.cb, p.cr, luma_row_a, chroma_row_a, ctx->saved_right_column,
                          p.stride, int(luma_row_length));
        if (ctx->row_pending_first + ctx->row_pending_count != addr) [[unlikely]] {
            DeblockPendingMbs(options, ctx);
            ctx->row_pending_first = addr;
        }
        ctx->row_pending_count += 1;
        if (mb_x + 1 == W) DeblockPendingMbs(options, ctx);
        return 1;
    }
    const bool reference = ctx->nal_ref_idc != 0;
    const bool pad = PadsPicture(options, reference, pic->entry && pic->entry->view == 0);
    FinishMb(ctx, pic, p.luma, p.cb, p.cr, p.stride, mb_x, mb_y, addr, pad);
    return 1;
}
