// Reconstruction of one macroblock of a frame or field picture without MBAFF:
// prediction, residual, the unfiltered edges kept for intra prediction, in-loop
// deblocking, margins of reference pictures and the picture's progress word.
#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "recon/block_positions.h"
#include "recon/edge_padding.h"
#include "recon/intra_pred.h"
#include "recon/mb_edge_samples.h"
#include "recon/mb_predict.h"
#include "recon/picture_progress.h"
#include "syntax/mb_record.h"

namespace {

// Raster index of the top-left 4x4 block of each 8x8 block.
constexpr int kRaster8x8[4] = {0, 2, 8, 10};

inline bool Coded(uint32_t mask, int raster) { return (mask >> raster) & 1u; }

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

// Whether the four 8x8 quadrants of a direct macroblock predict from one motion: the
// same lists, and per list the same reference index and vector in each quadrant's first
// 4x4 block (the block an 8x8 partition is predicted from). Such a macroblock is
// predicted as one 16x16 partition, which gives the same samples with a quarter of the
// set-up.
bool UniformQuadrants(const DecoderThreadContext* ctx, const MbRecord* mb) {
    const uint8_t flags = mb->pred_flags[0];
    if (mb->pred_flags[1] != flags || mb->pred_flags[2] != flags || mb->pred_flags[3] != flags)
        return false;
    const PictureRecord* pic = ctx->current_picture;
    const MbCache* mc = ctx->mb_cache[1];
    const int x4 = 4 * mc->mb_x, y4 = 4 * mc->mb_y, x8 = x4 >> 1, y8 = y4 >> 1;
    for (int l = 0; l < 2; ++l) {
        if (!(flags & (1 << l))) continue;
        const int8_t* r0 = pic->ref_idx_rows[l][y8];
        const int8_t* r1 = pic->ref_idx_rows[l][y8 + 1];
        if (r0[x8 + 1] != r0[x8] || r1[x8] != r0[x8] || r1[x8 + 1] != r0[x8]) return false;
        const int32_t* m0 = pic->mv_rows[l][y4];
        const int32_t* m2 = pic->mv_rows[l][y4 + 2];
        if (m0[x4 + 2] != m0[x4] || m2[x4] != m0[x4] || m2[x4 + 2] != m0[x4]) return false;
    }
    return true;
}

}  // namespace

void PredictIntraMb(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p,
                    const IntraEdges& e) {
    const uint32_t* avail = mc->intra_avail;
    // Chroma first: the Cr samples above lie 2 x top_plane_step after Cb's.
    const int mode = mb->intra_chroma_pred_mode & 3;
    IntraChromaPredFn chroma = mode ? k.chroma_pred[mode - 1]
                                    : k.chroma_dc[ChromaDcCode(avail[kAvailTop], avail[kAvailLeft])];
    chroma(e.cb_top, e.cb_left, e.chroma_left_stride, e.top_plane_step, p.cb, p.cr, p.stride >> 1);

    const uint32_t coded = mb->coded_4x4_mask;
    switch (mb->mb_kind) {
        case kMbIntra16x16:
            Intra16x16_Predict(avail, e.luma_top, e.luma_left, e.luma_left_stride, p.luma, p.stride,
                               mb->intra16x16_pred_mode);
            for (int blk = 0; blk < 16; ++blk) {
                const int x = kLuma4x4BlockX[blk], y = kLuma4x4BlockY[blk];
                // The Intra_16x16 DC value sits in coefficient 0 of each block.
                if (Coded(coded, 4 * y + x) || mc->coeffs[blk][0] != 0)
                    k.InvTransform4x4Add(p.luma + 4 * y * p.stride + 4 * x, p.stride, mc->coeffs[blk]);
            }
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

void PredictInterMb(H264Decoder* d, DecoderThreadContext* ctx, const MbRecord* mb,
                    const MbPlanes& p) {
    const int s = p.stride, cs = p.stride >> 1;
    // Quadrant q's destinations.
    auto quadrant = [&](int q, uint8_t** l, uint8_t** b, uint8_t** r) {
        const int x = 8 * (q & 1), y = 8 * (q >> 1);
        *l = p.luma + y * s + x;
        *b = p.cb + (y >> 1) * cs + (x >> 1);
        *r = p.cr + (y >> 1) * cs + (x >> 1);
    };
    auto four = [&](bool in_8x8) {
        for (int q = 0; q < 4; ++q) {
            uint8_t *l, *b, *r;
            quadrant(q, &l, &b, &r);
            if (in_8x8)
                d->InterPredPartition8(ctx, 8, 2 * (q & 1), q & 2, l, b, r);
            else
                d->InterPredSubMb(ctx, q, 4, l, b, r);
        }
    };
    switch (mb->mb_kind) {
        case kMbSkipDirect:
            if (ctx->slice_kind != kSliceB) {
                d->InterPredPartition16(ctx, 16, 0, 0, p.luma, p.cb, p.cr);
            } else if (d->active_sps && d->active_sps->frame_mbs_only_flag) {
                const int32_t part = ctx->direct_partition[ctx->mb_cache[1]->mb_addr];
                if (part == 1 || (part == 2 && UniformQuadrants(ctx, mb)))
                    d->InterPredPartition16(ctx, 16, 0, 0, p.luma, p.cb, p.cr);
                else
                    four(part == 2);
            } else {
                four(d->active_sps && d->active_sps->direct_8x8_inference_flag);
            }
            break;
        case kMb16x16:
            d->InterPredPartition16(ctx, 16, 0, 0, p.luma, p.cb, p.cr);
            break;
        case kMb16x8:
            d->InterPredPartition16(ctx, 8, 0, 0, p.luma, p.cb, p.cr);
            d->InterPredPartition16(ctx, 8, 0, 2, p.luma + 8 * s, p.cb + 4 * cs, p.cr + 4 * cs);
            break;
        case kMb8x16:
            d->InterPredPartition8(ctx, 16, 0, 0, p.luma, p.cb, p.cr);
            d->InterPredPartition8(ctx, 16, 2, 0, p.luma + 8, p.cb + 4, p.cr + 4);
            break;
        case kMb8x8:
            for (int q = 0; q < 4; ++q) {
                const int x = 2 * (q & 1), y = q & 2;
                uint8_t *l, *b, *r;
                quadrant(q, &l, &b, &r);
                switch (mb->part_kind[q]) {
                    case kMbSub8x8:
                        d->InterPredPartition8(ctx, 8, x, y, l, b, r);
                        break;
                    case kMbSub8x4:
                        d->InterPredPartition8(ctx, 4, x, y, l, b, r);
                        d->InterPredPartition8(ctx, 4, x, y + 1, l + 4 * s, b + 2 * cs, r + 2 * cs);
                        break;
                    case kMbSub4x8:
                        d->InterPredSubMb(ctx, q, 8, l, b, r);
                        break;
                    default:  // 4x4, and direct quadrants
                        d->InterPredSubMb(ctx, q, 4, l, b, r);
                        break;
                }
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
    for (int blk = 0; blk < 16; ++blk) {
        const int x = kLuma4x4BlockX[blk], y = kLuma4x4BlockY[blk];
        if (Coded(coded, 4 * y + x))
            k.InvTransform4x4Add(p.luma + 4 * y * p.stride + 4 * x, p.stride, mc->coeffs[blk]);
    }
}

void AddChromaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p) {
    if (((mb->coded_block_pattern >> 4) & 3) == 0) return;
    const int cs = p.stride >> 1;
    uint8_t* planes[2] = {p.cb, p.cr};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i) {
            const int blk = 16 + 4 * c + i;
            uint8_t* dst = planes[c] + 4 * (i >> 1) * cs + 4 * (i & 1);
            if (Coded(mb->coded_4x4_mask, blk))
                k.InvTransform4x4Add(dst, cs, mc->coeffs[blk]);
            else if (mc->coeffs[blk][0] != 0)
                k.InvTransformDc4x4Add(dst, cs, mc->coeffs[blk]);
        }
}

int32_t H264Decoder::ReconstructMb(DecoderThreadContext* ctx) {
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
    if (kind == kMbPcm) {
        WritePcmSamples(p.luma, p.cb, p.cr, &mc->coeffs[0][0], p.stride);
    } else {
        if (kind > kMb8x8) {
            const uint8_t* column = ctx->saved_right_column;
            const IntraEdges e{luma_row_a + luma_row_length, column + kSavedLumaColumn, 1,
                               chroma_row_a + chroma_quarter, int(chroma_quarter),
                               column + kSavedCbColumn, 1};
            PredictIntraMb(kernels, mb, mc, p, e);
        } else {
            PredictInterMb(this, ctx, mb, p);
            AddInterLumaResidual(kernels, mb, mc, p);
        }
        AddChromaResidual(kernels, mb, mc, p);
    }
    SaveMbEdgeSamples(p.luma, p.cb, p.cr, luma_row_a, chroma_row_a, ctx->saved_right_column,
                      p.stride, int(luma_row_length));

    // Non-reference pictures and large reference pictures are not deblocked by default.
    const bool reference = ctx->nal_ref_idc != 0;
    if ((reference && (large_picture.load(std::memory_order_relaxed) == 0 ||
                       deblock_large_pictures.load(std::memory_order_relaxed) != 0)) ||
        full_quality.load(std::memory_order_relaxed) != 0)
        DeblockReconstructedMb(ctx, pic, addr);

    // The dependent view of a two-view stream may read a non-reference base-view
    // picture as an inter-view reference: it is padded too.
    const bool pad = reference || (mvc_mode.load(std::memory_order_relaxed) != 0 && pic->entry &&
                                   pic->entry->view == 0);
    FinishMb(ctx, pic, p.luma, p.cb, p.cr, p.stride, mb_x, mb_y, pad);
    return 1;
}
