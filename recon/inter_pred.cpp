// Inter prediction of a macroblock's partitions (clause 8.4): reference, vector, clamped
// position, the reference wait, interpolation through the kernel table, and default,
// explicit or implicit weighting of the lists.
#include <algorithm>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "recon/chroma_source.h"
#include "recon/inter_pred_slice.h"
#include "recon/kernel_table.h"
#include "recon/luma_interp.h"
#include "recon/luma_source.h"
#include "recon/mb_predict.h"
#include "recon/recon_state.h"
#include "recon/reference_wait.h"
#include "recon/weight_tables.h"
#include "syntax/mb_record.h"

namespace {

// One list of one block: where it reads, found by Luma and reused by Chroma.
struct BlockRef {
    PictureRecord* ref;
    int xq, yq;  // quarter luma samples, eighth chroma samples
    int ref_idx;
};

struct OneListWeights {
    int w[3], o[3];
};
struct TwoListWeights {
    int w0[3], w1[3], o[3];
};

// Explicit weights of a field macroblock of an MBAFF frame are those of the frame
// index (refIdx >> 1).
inline int WeightTableIndex(const InterMbGeometry* g, int ref_idx) {
    const int r = g->field_mbaff ? ref_idx >> 1 : ref_idx;
    return std::min(r, kWeightTableRefs - 1);
}

// The two-list weights of the reference pair (r0, r1). Out of line, so that the
// predictor that asks stays in registers.
[[gnu::noinline]] void TwoListWeightsOf(const DecoderThreadContext* ctx, const InterSliceSetup& setup,
                                        const InterMbGeometry* g, int r0, int r1, TwoListWeights* w) {
    if (setup.explicit_weights) {
        r0 = WeightTableIndex(g, r0);
        r1 = WeightTableIndex(g, r1);
        for (int c = 0; c < 3; ++c) {
            w->w0[c] = ctx->bipred_weights[0][r0][r1][c];
            w->w1[c] = ctx->bipred_weights[1][r0][r1][c];
            w->o[c] = (ctx->pred_offsets[0][r0][c] + ctx->pred_offsets[1][r1][c] + 1) >> 1;
        }
        return;
    }
    const int s = g->list_base;
    if (r0 < kWeightTableRefs && r1 < kWeightTableRefs) {
        for (int c = 0; c < 3; ++c) {
            w->w0[c] = ctx->bipred_weights[s][r0][r1][c];
            w->w1[c] = ctx->bipred_weights[s + 1][r0][r1][c];
            w->o[c] = (ctx->pred_offsets[s][r0][c] + ctx->pred_offsets[s + 1][r1][c] + 1) >> 1;
        }
        return;
    }
    // Field lists of more than 32 entries (a frame slice with more than 16 active
    // references): the pair is worked out here rather than read past the tables.
    const int32_t cur_poc = s == 2 ? ctx->top_poc : s == 4 ? ctx->bottom_poc
                                                           : ctx->this_poc;
    const WeightPair p = ImplicitWeights(ctx->ref_lists[s][r0], ctx->ref_long_term[s][r0] != 0,
                                         ctx->ref_lists[s + 1][r1], ctx->ref_long_term[s + 1][r1] != 0, cur_poc);
    for (int c = 0; c < 3; ++c) {
        w->w0[c] = p.w0;
        w->w1[c] = p.w1;
        w->o[c] = 0;
    }
}

class InterPredictor {
public:
    // The macroblock's part of the set-up; the slice's is ctx->inter_slice. mb: the
    // current macroblock's record. frame_mb: the caller has found it a frame macroblock
    // of a slice that predicts from frames only (frame() then holds), which leaves
    // nothing to choose here.
    InterPredictor(const KernelTable& kernels, DecoderThreadContext* ctx, const MbRecord* mb,
                   bool frame_mb = false)
        : ctx_(ctx), k_(kernels), s_(ctx->inter_slice), cur_(s_.picture), mb_(mb) {
        const MbCache* mc = ctx->mb_cache[1];
        const InterMbPlace place = PlaceOfMb(s_, mc->mb_x, mc->mb_y, int(mc->mb_addr & 1),
                                             !frame_mb && ctx->mbaff_frame_flag && mb_->mb_field_decoding_flag);
        g_ = place.g;
        col4_ = place.col4;
        row4_ = place.row4;
        y0q_ = place.y0q;
        // Without a branch: the slices of a stream mix both kinds.
        fast_ = s_.fast_luma & int(ctx->uniform_first_mb == 0);
        frame_ = frame_mb || (s_.frame_refs && g_ == &s_.geometry[0]);
    }

    // Whether the macroblock predicts from frames only (the kFrame forms below).
    bool frame() const { return frame_; }

    int stride() const { return g_->stride; }
    int chroma_stride() const { return g_->chroma_stride; }
    bool weighted() const { return s_.weighted != 0; }
    uint8_t* buf0() const { return ctx_->pred_scratch; }
    uint8_t* buf1() const { return ctx_->pred_scratch + kPredBufferBytes; }
    int PredFlags(int quadrant) const { return mb_->pred_flags[quadrant]; }
    AvgPred8ToPicFn* AvgPred8ToPic() const { return k_.AvgPred8ToPic; }

    // The 4-wide sub-blocks call these out of line: the inlined forms are for the
    // partitions, whose widths are constants there.
    [[gnu::noinline]] bool LumaCall(int list, int bx, int by, int w, int rows, uint8_t* dst,
                                    int dst_stride, int average, BlockRef* br) {
        return Luma<false>(list, bx, by, w, rows, dst, dst_stride, average, br);
    }
    [[gnu::noinline]] void ChromaCall(const BlockRef& br, int w, int rows, uint8_t* cb,
                                      uint8_t* cr, int dst_stride, int average) const {
        Chroma<false>(br, w, rows, cb, cr, dst_stride, average);
    }

    // Locates, waits for and interpolates the luma of one block (bx, by: its offset in
    // 4-sample units; w: 16, 8 or 4). False ends the partition. kFrame: the reference
    // is a frame (frame()), which has no edge planes.
    // kOnly: the macroblock's one partition, which no later block reads after.
    template <bool kFrame, bool kOnly = false>
    [[gnu::always_inline]] bool Luma(int list, int bx, int by, int w, int rows, uint8_t* dst,
                                     int dst_stride, int average, BlockRef* br) {
        const int col4 = col4_ + bx, row4 = row4_ + by;
        const int ref_idx = cur_->ref_idx_rows[list][row4 >> 1][col4 >> 1];
        if (ref_idx < 0) return false;
        PictureRecord* ref = ctx_->ref_lists[g_->list_base + list][ref_idx];
        if (!ref) {
            cur_->entry->error_decoding.store(1, std::memory_order_relaxed);
            return false;
        }
        const int32_t mv = cur_->mv_rows[list][row4][col4];
        const int mvx = int16_t(mv & 0xFFFF), mvy = int16_t(mv >> 16);
        const int xq = 16 * col4 + mvx;
        const int yq = y0q_ + 16 * by + mvy;
        const LumaPosition pos = ClampLumaPosition(xq, yq, s_.width, g_->height);
        // The first block of the macroblock to read a reference waits for it; later ones
        // whose rows the progress seen then covers read at once.
        const int32_t need = pos.y + rows + 16;
        if (kOnly) {
            if (!WaitForReferenceLimit(ctx_, ref, need)) return false;
        } else if (ref != seen_ref_[list] || need >= seen_limit_[list]) {
            const int32_t limit = WaitForReferenceLimit(ctx_, ref, need);
            if (!limit) return false;
            seen_ref_[list] = ref;
            seen_limit_[list] = limit;
        }
        const auto [src, src_stride] = SelectLumaSource<kFrame>(ref, pos, rows, g_->stride, g_->height);
        const int xf = xq & 3, yf = yq & 3;
        if (w == 16) {
            s_.luma16[fast_][average != 0].at[xf + 4 * yf](dst, src, rows, dst_stride, src_stride);
        } else if (w == 8) {
            s_.luma8[fast_](dst, src, rows, dst_stride, src_stride, xf, yf);
        } else {
            k_.LumaInterp4(dst, src, rows, dst_stride, src_stride, xf, yf);
        }
        *br = {ref, xq, yq, ref_idx};
        return true;
    }

    // Cb and Cr of the block that Luma located (w, rows: luma width and rows).
    template <bool kFrame>
    [[gnu::always_inline]] void Chroma(const BlockRef& br, int w, int rows, uint8_t* cb,
                                       uint8_t* cr, int dst_stride, int average) const {
        const PictureRecord* ref = br.ref;
        ChromaSource s;
        if (kFrame) {
            s = SelectFrameChromaSource(ref->plane_cb[0], ref->plane_cr[0], ptrdiff_t(ref->chroma_stride), br.xq,
                                        br.yq, g_->chroma);
        } else {
            const ChromaRefRows rr{ref->structure, ref->plane_cb, ref->plane_cr, ref->border_cb,
                                   ref->border_cr};
            // A field predicting from the field of the other parity reads a quarter
            // chroma row higher or lower.
            const int y8 = br.yq + 2 * (g_->parity - int(ref->structure));
            s = SelectChromaSource(rr, br.xq, y8, g_->chroma, rows >> 1);
        }
        if (w == 16) {
            ChromaInterpFn* kernel = k_.ChromaKinds8[average != 0].at[ChromaKind(s.xFrac, s.yFrac)];
            kernel(s.cb, s.cr, s.stride, s.xFrac, s.yFrac, cb, cr, dst_stride, rows >> 1);
        } else if (w == 8)
            k_.ChromaInterp4(s.cb, s.cr, s.stride, s.xFrac, s.yFrac, cb, cr, dst_stride, rows >> 1);
        else
            k_.ChromaInterp2(s.cb, s.cr, s.stride, s.xFrac, s.yFrac, cb, cr, dst_stride, rows >> 1);
    }

    // One-list weights of a reference index, with the planes they change (bits 0 luma,
    // 1 Cb, 2 Cr); 0 when the weighting would give every plane back unchanged (always in
    // implicit mode: weight 32, offset 0, logWD 5).
    int OneList(int list, int ref_idx, OneListWeights* w) const {
        if (!s_.explicit_weights) return 0;
        const int r = TableIndex(ref_idx);
        const int planes = s_.one_list_planes[list][r];
        if (!planes) return 0;
        for (int c = 0; c < 3; ++c) {
            w->w[c] = ctx_->pred_weights[list][r][c];
            w->o[c] = ctx_->pred_offsets[list][r][c];
        }
        return planes;
    }

    void TwoList(int r0, int r1, TwoListWeights* w) const { TwoListWeightsOf(ctx_, s_, g_, r0, r1, w); }

    // One-list weighting in place of the planes (OneList's bits) of a block of luma
    // width w (16, 8) and rows rows.
    void ApplyOne(int w, int rows, int planes, const OneListWeights& wt, uint8_t* luma, uint8_t* cb,
                  uint8_t* cr) const {
        const int ld = int(ctx_->luma_log2_weight_denom), cd = int(ctx_->chroma_log2_weight_denom);
        const int lr = ctx_->luma_weight_round, cr_round = ctx_->chroma_weight_round;
        WeightPredFn* luma_fn = w == 16 ? k_.WeightPred16 : k_.WeightPred8;
        WeightPredFn* chroma_fn = w == 16 ? k_.WeightPred8 : k_.WeightPred4;
        if (planes & 1) luma_fn(luma, g_->stride, wt.w[0], lr, ld, wt.o[0], rows);
        if (planes & 2) chroma_fn(cb, g_->chroma_stride, wt.w[1], cr_round, cd, wt.o[1], rows >> 1);
        if (planes & 4) chroma_fn(cr, g_->chroma_stride, wt.w[2], cr_round, cd, wt.o[2], rows >> 1);
    }

    // Two-list weighting of the list-1 prediction in src (luma stride w, chroma w / 2,
    // Cb at w x rows, Cr at 5w / 4 x rows) onto the list-0 prediction in the picture.
    void ApplyTwo(int w, int rows, const TwoListWeights& wt, uint8_t* luma, uint8_t* cb,
                  uint8_t* cr, const uint8_t* src) const {
        const int ld = int(ctx_->luma_log2_weight_denom), cd = int(ctx_->chroma_log2_weight_denom);
        BiWeightPredFn* luma_fn = w == 16 ? k_.BiWeightPred16 : k_.BiWeightPred8;
        BiWeightPredFn* chroma_fn = w == 16 ? k_.BiWeightPred8 : k_.BiWeightPred4;
        const int cw = w >> 1;
        luma_fn(luma, g_->stride, src, w, wt.w0[0], wt.w1[0], ld, wt.o[0], rows);
        chroma_fn(cb, g_->chroma_stride, src + w * rows, cw, wt.w0[1], wt.w1[1], cd, wt.o[1], rows >> 1);
        chroma_fn(cr, g_->chroma_stride, src + w * rows + cw * (rows >> 1), cw, wt.w0[2], wt.w1[2], cd,
                  wt.o[2], rows >> 1);
    }

    // Whether the implicit two-list weighting of the partition at (bx, by) is the plain
    // average: both weights 32 (equal distances, or the long-term and out-of-range
    // fall-back) and offset 0 give (p0 + p1 + 1) >> 1, which the averaging kernels
    // produce for less. References that are missing keep the weighted path.
    bool PlainAverage(int bx, int by) const {
        const int col8 = (col4_ + bx) >> 1, row8 = (row4_ + by) >> 1;
        const int r0 = cur_->ref_idx_rows[0][row8][col8], r1 = cur_->ref_idx_rows[1][row8][col8];
        if (unsigned(r0) >= unsigned(kPlainAverageRefs) || unsigned(r1) >= unsigned(kPlainAverageRefs))
            return false;
        return (s_.plain_average[g_->list_base >> 1][r0] >> r1) & 1u;
    }

private:
    int TableIndex(int ref_idx) const { return WeightTableIndex(g_, ref_idx); }

    DecoderThreadContext* ctx_;
    const KernelTable& k_;
    const InterSliceSetup& s_;
    PictureRecord* cur_;
    const MbRecord* mb_;
    const InterMbGeometry* g_;
    int col4_, row4_, y0q_;
    int fast_;  // the reduced-precision luma kernels
    bool frame_;
    // The reference each list last waited for in this macroblock, and 16 x the progress
    // that wait saw.
    PictureRecord* seen_ref_[2] = {nullptr, nullptr};
    int32_t seen_limit_[2] = {0, 0};
};

// A 16- or 8-wide partition of w x rows at (x_off, y_off); kFrame: p.frame(); kOnly: the
// macroblock's one partition.
template <int w, bool kFrame, bool kOnly = false>
[[gnu::always_inline]] inline void PartitionBody(InterPredictor& p, int rows, int x_off, int y_off,
                                                 uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    const int quadrant = (x_off >> 1) + (y_off & ~1);
    const int flags = p.PredFlags(quadrant);
    const int s = p.stride(), cs = p.chroma_stride();
    BlockRef b0, b1;
    if (flags == 1 || flags == 2) {
        const int list = flags - 1;
        if (!p.Luma<kFrame, kOnly>(list, x_off, y_off, w, rows, luma, s, 0, &b0)) return;
        p.Chroma<kFrame>(b0, w, rows, cb, cr, cs, 0);
        OneListWeights wt;
        if (const int planes = p.OneList(list, b0.ref_idx, &wt)) p.ApplyOne(w, rows, planes, wt, luma, cb, cr);
        return;
    }
    if (flags != 3) return;
    if (w == 16 && (!p.weighted() || p.PlainAverage(x_off, y_off))) {
        // The second list is averaged into the first by the kernels themselves.
        if (!p.Luma<kFrame, kOnly>(0, x_off, y_off, w, rows, luma, s, 0, &b0)) return;
        if (!p.Luma<kFrame, kOnly>(1, x_off, y_off, w, rows, luma, s, 1, &b1)) return;
        p.Chroma<kFrame>(b0, w, rows, cb, cr, cs, 0);
        p.Chroma<kFrame>(b1, w, rows, cb, cr, cs, 1);
        return;
    }
    if (!p.weighted()) {
        uint8_t* q0 = p.buf0();
        uint8_t* q1 = p.buf1();
        if (!p.Luma<kFrame, kOnly>(0, x_off, y_off, w, rows, q0, 8, 0, &b0)) return;
        if (!p.Luma<kFrame, kOnly>(1, x_off, y_off, w, rows, q1, 8, 0, &b1)) return;
        p.Chroma<kFrame>(b0, w, rows, q0 + 8 * rows, q0 + 10 * rows, 4, 0);
        p.Chroma<kFrame>(b1, w, rows, q1 + 8 * rows, q1 + 10 * rows, 4, 0);
        p.AvgPred8ToPic()(luma, cb, cr, q0, q1, rows, s);
        return;
    }
    // Weighted: list 0 into the picture, list 1 into the first buffer, then combined.
    uint8_t* q = p.buf0();
    const int cw = w >> 1;
    if (!p.Luma<kFrame, kOnly>(0, x_off, y_off, w, rows, luma, s, 0, &b0)) return;
    if (!p.Luma<kFrame, kOnly>(1, x_off, y_off, w, rows, q, w, 0, &b1)) return;
    p.Chroma<kFrame>(b0, w, rows, cb, cr, cs, 0);
    p.Chroma<kFrame>(b1, w, rows, q + w * rows, q + w * rows + cw * (rows >> 1), cw, 0);
    TwoListWeights wt;
    p.TwoList(b0.ref_idx, b1.ref_idx, &wt);
    p.ApplyTwo(w, rows, wt, luma, cb, cr, q);
}

template <int w, bool kFrame>
[[gnu::noinline]] void PredictPartition(InterPredictor& p, int rows, int x_off, int y_off, uint8_t* luma,
                                        uint8_t* cb, uint8_t* cr) {
    PartitionBody<w, kFrame>(p, rows, x_off, y_off, luma, cb, cr);
}

// A partition in the form of its macroblock's references.
template <int w>
void Partition(InterPredictor& p, int rows, int x_off, int y_off, uint8_t* luma, uint8_t* cb,
               uint8_t* cr) {
    if (p.frame())
        PredictPartition<w, true>(p, rows, x_off, y_off, luma, cb, cr);
    else
        PredictPartition<w, false>(p, rows, x_off, y_off, luma, cb, cr);
}

// A quadrant in 4-wide sub-blocks, each with its own vector: one row of two 4x8
// sub-blocks, or two rows of two 4x4 sub-blocks. Prediction buffers hold the quadrant
// as one 8x8 block (luma stride 8, Cb at 64 and Cr at 80 with stride 4).
void PredictSubMb(InterPredictor& p, int quadrant, int sub_h, uint8_t* luma, uint8_t* cb,
                  uint8_t* cr) {
    const int flags = p.PredFlags(quadrant);
    const int x = 2 * (quadrant & 1), y = quadrant & 2;
    const int sub_rows = 8 / sub_h, step = sub_h >> 2;
    const int s = p.stride(), cs = p.chroma_stride();
    constexpr int kCb = 64, kCr = 80;
    BlockRef br[2][4];
    if (flags == 1 || flags == 2) {
        const int list = flags - 1;
        for (int r = 0; r < sub_rows; ++r)
            for (int c = 0; c < 2; ++c)
                if (!p.LumaCall(list, x + c, y + r * step, 4, sub_h, luma + r * sub_h * s + 4 * c, s, 0,
                                &br[0][2 * r + c]))
                    return;
        for (int r = 0; r < sub_rows; ++r)
            for (int c = 0; c < 2; ++c) {
                const int off = r * (sub_h >> 1) * cs + 2 * c;
                p.ChromaCall(br[0][2 * r + c], 4, sub_h, cb + off, cr + off, cs, 0);
            }
        OneListWeights wt;
        if (const int planes = p.OneList(list, br[0][0].ref_idx, &wt)) p.ApplyOne(8, 8, planes, wt, luma, cb, cr);
        return;
    }
    if (flags != 3) return;
    const bool weighted = p.weighted();
    // Without weighting both lists go to the buffers; with it list 0 goes to the picture.
    uint8_t* q0 = p.buf0();
    uint8_t* q1 = weighted ? p.buf0() : p.buf1();
    for (int r = 0; r < sub_rows; ++r) {
        const int lrow = r * sub_h, crow = r * (sub_h >> 1);
        for (int c = 0; c < 2; ++c) {
            const bool ok = weighted
                                ? p.LumaCall(0, x + c, y + r * step, 4, sub_h, luma + lrow * s + 4 * c, s, 0,
                                             &br[0][2 * r + c])
                                : p.LumaCall(0, x + c, y + r * step, 4, sub_h, q0 + 8 * lrow + 4 * c, 8, 0,
                                             &br[0][2 * r + c]);
            if (!ok) return;
        }
        for (int c = 0; c < 2; ++c)
            if (!p.LumaCall(1, x + c, y + r * step, 4, sub_h, q1 + 8 * lrow + 4 * c, 8, 0, &br[1][2 * r + c]))
                return;
        for (int c = 0; c < 2; ++c) {
            const BlockRef& b = br[0][2 * r + c];
            if (weighted) {
                const int off = crow * cs + 2 * c;
                p.ChromaCall(b, 4, sub_h, cb + off, cr + off, cs, 0);
            } else {
                p.ChromaCall(b, 4, sub_h, q0 + kCb + 4 * crow + 2 * c, q0 + kCr + 4 * crow + 2 * c, 4, 0);
            }
        }
        for (int c = 0; c < 2; ++c)
            p.ChromaCall(br[1][2 * r + c], 4, sub_h, q1 + kCb + 4 * crow + 2 * c, q1 + kCr + 4 * crow + 2 * c,
                         4, 0);
    }
    if (!weighted) {
        p.AvgPred8ToPic()(luma, cb, cr, q0, q1, 8, s);
        return;
    }
    TwoListWeights wt;
    p.TwoList(br[0][0].ref_idx, br[1][0].ref_idx, &wt);
    p.ApplyTwo(8, 8, wt, luma, cb, cr, q1);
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

// Whether the macroblock is predicted as one 16x16 partition.
inline bool WholeMb(const SpsRecord* sps, const DecoderThreadContext* ctx, const MbRecord* mb) {
    if (mb->mb_kind == kMb16x16) return true;
    if (mb->mb_kind != kMbSkipDirect) return false;
    if (ctx->slice_kind != kSliceB) return true;
    if (!sps || !sps->frame_mbs_only_flag) return false;
    const int32_t part = ctx->direct_partition[ctx->mb_cache[1]->mb_addr];
    return part == 1 || (part == 2 && UniformQuadrants(ctx, mb));
}

// Every other macroblock: its partitions, quadrants or sub-blocks, and the one-partition
// macroblocks that read fields.
[[gnu::noinline]] void PredictPartitionedMb(const KernelTable& kernels, const SpsRecord* sps,
                                            DecoderThreadContext* ctx, const MbRecord* mb, const MbPlanes& p,
                                            bool whole) {
    // One predictor for every partition: its set-up depends only on the macroblock.
    InterPredictor ip(kernels, ctx, mb);
    const int s = p.stride, cs = p.stride >> 1;
    if (whole) {
        if (ip.frame())
            PredictPartition<16, true>(ip, 16, 0, 0, p.luma, p.cb, p.cr);
        else
            PredictPartition<16, false>(ip, 16, 0, 0, p.luma, p.cb, p.cr);
        return;
    }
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
                Partition<8>(ip, 8, 2 * (q & 1), q & 2, l, b, r);
            else
                PredictSubMb(ip, q, 4, l, b, r);
        }
    };
    switch (mb->mb_kind) {
    case kMbSkipDirect:
        // B direct macroblocks of more than one motion (WholeMb took the rest).
        if (sps && sps->frame_mbs_only_flag)
            four(ctx->direct_partition[ctx->mb_cache[1]->mb_addr] == 2);
        else
            four(sps && sps->direct_8x8_inference_flag);
        break;
    case kMb16x8:
        Partition<16>(ip, 8, 0, 0, p.luma, p.cb, p.cr);
        Partition<16>(ip, 8, 0, 2, p.luma + 8 * s, p.cb + 4 * cs, p.cr + 4 * cs);
        break;
    case kMb8x16:
        Partition<8>(ip, 16, 0, 0, p.luma, p.cb, p.cr);
        Partition<8>(ip, 16, 2, 0, p.luma + 8, p.cb + 4, p.cr + 4);
        break;
    case kMb8x8:
        for (int q = 0; q < 4; ++q) {
            const int x = 2 * (q & 1), y = q & 2;
            uint8_t *l, *b, *r;
            quadrant(q, &l, &b, &r);
            switch (mb->part_kind[q]) {
            case kMbSub8x8:
                Partition<8>(ip, 8, x, y, l, b, r);
                break;
            case kMbSub8x4:
                Partition<8>(ip, 4, x, y, l, b, r);
                Partition<8>(ip, 4, x, y + 1, l + 4 * s, b + 2 * cs, r + 2 * cs);
                break;
            case kMbSub4x8:
                PredictSubMb(ip, q, 8, l, b, r);
                break;
            default:  // 4x4, and direct quadrants
                PredictSubMb(ip, q, 4, l, b, r);
                break;
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace

void PredictInterMb(const KernelTable& kernels, const SpsRecord* sps, DecoderThreadContext* ctx,
                    const MbRecord* mb, const MbPlanes& p) {
    const bool whole = WholeMb(sps, ctx, mb);
    // The most frequent macroblocks, one 16x16 partition from frames, here: the rows and
    // offsets are constants, and a predictor whose address nothing takes stays in
    // registers.
    const InterSliceSetup& setup = ctx->inter_slice;
    if (whole && setup.frame_refs && !(ctx->mbaff_frame_flag && mb->mb_field_decoding_flag)) {
        InterPredictor ip(kernels, ctx, mb, true);
        PartitionBody<16, true, true>(ip, 16, 0, 0, p.luma, p.cb, p.cr);
        return;
    }
    PredictPartitionedMb(kernels, sps, ctx, mb, p, whole);
}

void InterPredPartition(const KernelTable& kernels, DecoderThreadContext* ctx, int width, int height, int x_off, int y_off,
                        uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    InterPredictor p(kernels, ctx, &ctx->mb_records[ctx->mb_cache[1]->mb_addr]);
    if (width == 16)
        Partition<16>(p, height, x_off, y_off, luma, cb, cr);
    else
        Partition<8>(p, height, x_off, y_off, luma, cb, cr);
}

void InterPredSubMb(const KernelTable& kernels, DecoderThreadContext* ctx, int quadrant, int sub_height, uint8_t* luma,
                    uint8_t* cb, uint8_t* cr) {
    InterPredictor p(kernels, ctx, &ctx->mb_records[ctx->mb_cache[1]->mb_addr]);
    PredictSubMb(p, quadrant, sub_height, luma, cb, cr);
}
