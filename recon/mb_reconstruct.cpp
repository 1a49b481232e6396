// Reconstruction of one macroblock of a frame or field picture without MBAFF:
// prediction, residual, the unfiltered edges kept for intra prediction (in slices that
// deblock as they go, a row at a time), margins of reference pictures and the picture's
// progress word.
#include "recon/mb_reconstruct.h"
#include "common/cache_hint.h"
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

// Masks choose, not branches: in the 4x4 block order the block meets the top and left
// edges every other block or two, which predictors often get wrong. Every candidate
// address lies in its buffer (the picture's rows above the macroblock are margin).
inline const uint8_t* SelectPtr(uintptr_t mask, const uint8_t* a, const uint8_t* b) {
    return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(a) & mask) |
                                            (reinterpret_cast<uintptr_t>(b) & ~mask));
}

inline NxNNeighbours Neighbours(const MbPlanes& p, const IntraEdges& e, int x, int y) {
    const uint8_t* dst = p.luma + y * p.stride + x;
    const uintptr_t on_top = uintptr_t(0) - uintptr_t(y == 0), on_left = uintptr_t(0) - uintptr_t(x == 0);
    NxNNeighbours n;
    n.top = SelectPtr(on_top, e.luma_top + x, dst - p.stride);
    n.left = SelectPtr(on_left, e.luma_left + y * e.luma_left_stride, dst - 1);
    n.left_stride = int((uint32_t(e.luma_left_stride) & uint32_t(on_left)) | (uint32_t(p.stride) & ~uint32_t(on_left)));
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
        // Unrolled: each block's neighbour choices (left or top edge) become constants.
#pragma GCC unroll 4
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

namespace {

// The destination and coefficient block of the 4x4 block at raster position r (4y + x)
// of the macroblock: blocks are stored in 8x8 quadrant order.
inline uint8_t* RasterBlockDst(uint8_t* luma, int stride, uint32_t r) {
    return luma + 4 * int(r >> 2) * stride + 4 * int(r & 3);
}
inline int16_t* RasterBlockCoeffs(int16_t (*coeffs)[16], uint32_t r) {
    return coeffs[(r & 8) | ((r & 2) << 1) | ((r & 4) >> 1)];
}

}  // namespace

void AddInterLumaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p) {
    const uint32_t coded = mb->coded_4x4_mask & 0xFFFFu;
    // The coded blocks are taken from the mask one set bit at a time: one loop branch
    // instead of a branch per block, whose outcome the data decide.
    if (mb->transform_size_8x8_flag) {
        // An 8x8 block is coded when its top-left 4x4 bit is (raster 0, 2, 8, 10).
        for (uint32_t m = coded & 0x0505u; m != 0; m &= m - 1) {
            const uint32_t r = uint32_t(__builtin_ctz(m));
            k.InvTransform8x8Add(RasterBlockDst(p.luma, p.stride, r), p.stride, RasterBlockCoeffs(mc->coeffs, r));
        }
        return;
    }
    // Pairs side by side in a row (raster r, r + 1 with r even): one call serves a pair
    // whatever its mix, the transform of zeros adding nothing.
    for (uint32_t m = (coded | coded >> 1) & 0x5555u; m != 0; m &= m - 1) {
        const uint32_t r = uint32_t(__builtin_ctz(m));
        k.InvTransform4x4PairAdd(RasterBlockDst(p.luma, p.stride, r), p.stride, RasterBlockCoeffs(mc->coeffs, r));
    }
}

void AddChromaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p) {
    if (((mb->coded_block_pattern >> 4) & 3) == 0) return;
    const int cs = p.stride >> 1;
    // By rows of two blocks, as the luma (pair i: blocks 16 + 2i, 17 + 2i; bit 2i below):
    // a pair with AC coefficients is transformed, one with DC values alone adds them, the
    // others add nothing. The pairs to visit are found without branches.
    const uint32_t coded = mb->coded_4x4_mask >> 16;
    const uint32_t ac = (coded | coded >> 1) & 0x55u;
    uint32_t dc = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const int16_t* c = mc->coeffs[16 + 2 * i];
        dc |= uint32_t((c[0] | c[16]) != 0) << (2 * i);
    }
    for (uint32_t m = ac | dc; m != 0; m &= m - 1) {
        const uint32_t r = uint32_t(__builtin_ctz(m));
        uint8_t* dst = (r & 4 ? p.cr : p.cb) + (r & 2 ? 4 * cs : 0);
        int16_t* c = mc->coeffs[16 + r];
        if ((ac >> r) & 1u)
            k.InvTransform4x4PairAdd(dst, cs, c);
        else
            k.InvTransformDc4x4PairAdd(dst, cs, c);
    }
}

namespace {

// Intra prediction in a slice that deblocks as it goes: the neighbours above and to the
// left from the saved unfiltered copies.
void PredictIntraFromSavedEdges(const KernelTable& k, DecoderThreadContext* ctx, const MbRecord* mb,
                                MbCache* mc, const MbPlanes& p, uint32_t mb_x, bool chroma) {
    const uint32_t W = ctx->pic_width_in_mbs;
    uint8_t* column = ctx->saved_right_column;
    // The left macroblock waits unfiltered in the picture (its row is deblocked once
    // complete); the corners and the row above come from the saved samples.
    SaveMbRightColumns(p.luma - 16, p.cb - 8, p.cr - 8, column, p.stride);
    const IntraEdges e{ctx->saved_bottom_rows_luma + 16 * mb_x + 16 * W,
                       column + kSavedLumaColumn,
                       1,
                       ctx->saved_bottom_rows_chroma + 8 * mb_x + 8 * W,
                       int(8 * W),
                       column + kSavedCbColumn,
                       1};
    PredictIntraMb(k, mb, mc, p, e, chroma);
}

// Intra and I_PCM macroblocks of ReconstructMb (out of line: the inter path stays short).
__attribute__((noinline)) void ReconstructIntraMb(const KernelTable& k, DecoderThreadContext* ctx,
                                                  const MbRecord* mb, MbCache* mc, const MbPlanes& p,
                                                  uint32_t mb_x, bool chroma) {
    if (mb->mb_kind == kMbPcm) {
        WritePcmSamples(p.luma, chroma ? p.cb : nullptr, p.cr, &mc->coeffs[0][0], p.stride);
        return;
    }
    if (!ctx->slice_deblocks_mbs) {
        PredictIntraFromPicture(k, mb, mc, p, chroma);
    } else {
        PredictIntraFromSavedEdges(k, ctx, mb, mc, p, mb_x, chroma);
    }
    if ((mb->coded_block_pattern >> 4) & 3) AddChromaResidual(k, mb, mc, p);
}

// The lines of the picture a few macroblocks to the right are asked for before their
// first write: the picture's memory was last written several pictures ago, and its
// misses otherwise fill the store buffer. A quarter of a luma column of lines (an
// eighth of a chroma one) per macroblock, so that no burst of hints fills the miss
// buffers; each row's hint moves on by one line per round, so every line gets one.
[[gnu::always_inline]] inline void HintRowsAhead(const MbPlanes& p, uint32_t mb_x) {
    const int luma_phase = int(mb_x & 3), chroma_phase = int(mb_x & 7);
    const ptrdiff_t luma = (128 - 16 * luma_phase) + 4 * luma_phase * p.stride;
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) HintWrite(p.luma, luma + r * p.stride);
    const int cs = p.stride >> 1;
    const ptrdiff_t chroma = (128 - 8 * chroma_phase) + chroma_phase * cs;
    HintWrite(p.cb, chroma);
    HintWrite(p.cr, chroma);
}

}  // namespace

int32_t ReconstructMb(const KernelTable& kernels, const DecoderOptions& options, const SpsRecord* sps,
                      DecoderThreadContext* ctx) {
    MbCache* mc = ctx->mb_cache[1];
    PictureRecord* pic = ctx->current_picture;
    const uint32_t addr = mc->mb_addr;
    const MbRecord* mb = &ctx->mb_records[addr];
    const uint32_t mb_x = uint32_t(mc->mb_x), mb_y = uint32_t(mc->mb_y);
    const int field = pic->structure != kFramePicture ? 1 : 0;
    const MbPlanes p{pic->plane_y[16 * mb_y] + 16 * mb_x, pic->plane_cb[8 * mb_y] + 8 * mb_x,
                     pic->plane_cr[8 * mb_y] + 8 * mb_x, int(pic->stride) << field};
    // A monochrome picture's chroma planes keep their 128.
    const bool chroma = ctx->chroma_format_idc != 0;
    HintRowsAhead(p, mb_x);
    if (mb->mb_kind <= kMb8x8) [[likely]] {
        PredictInterMb(kernels, sps, ctx, mb, p);
        // Skipped macroblocks and many others have no residual: no call for them.
        if (mb->coded_4x4_mask & 0xFFFFu) AddInterLumaResidual(kernels, mb, mc, p);
        if ((mb->coded_block_pattern >> 4) & 3) AddChromaResidual(kernels, mb, mc, p);
    } else {
        ReconstructIntraMb(kernels, ctx, mb, mc, p, mb_x, chroma);
    }
    if (ctx->slice_deblocks_mbs) {
        // The bottom row is kept unfiltered for the row below; the row's deblocking, its
        // margins and progress wait for its last macroblock (recon/row_deblocking.h).
        const uint32_t W = ctx->pic_width_in_mbs;
        SaveMbEdgeSamples(p.luma, p.cb, p.cr, ctx->saved_bottom_rows_luma + 16 * mb_x,
                          ctx->saved_bottom_rows_chroma + 8 * mb_x, ctx->saved_right_column, p.stride,
                          int(16 * W));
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
