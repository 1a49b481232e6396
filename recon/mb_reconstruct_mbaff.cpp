// Reconstruction of the macroblocks of an MBAFF frame. Each macroblock is predicted and
// gets its residual when it is parsed; a field macroblock covers every second frame row
// of its pair. After the bottom macroblock the pair's unfiltered edges are kept for the
// intra prediction of later pairs, the pair is deblocked (top, then bottom), the
// margins of a frame that can be referenced are filled and the frame's progress is published.
#include <atomic>
#include <cstring>

#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/progress_word.h"
#include "recon/edge_padding.h"
#include "recon/kernel_table.h"
#include "recon/mb_edge_samples.h"
#include "recon/mb_predict.h"
#include "recon/mb_reconstruct.h"
#include "recon/picture_progress.h"
#include "syntax/mb_record.h"

namespace {

// Frame rows of the pair above that the deblocking of a pair's top edges may change:
// three lines of each field (luma), one of each field (chroma).
constexpr int kLumaRowsAboveFiltered = 6;
constexpr int kChromaRowsAboveFiltered = 2;
// Pair row at which the rows above the frame and the bottom field's edge planes are
// filled (its first macroblock row is 4, as in frames).
constexpr uint32_t kTopStepPairRow = 2;

bool HasFieldRecords(const DpbEntry* e) { return e && e->top_field && e->bottom_field; }

// Sides of the pair's 32 rows (and of the rows above it that its deblocking changed)
// in the first and the last column; the rows above the frame once pair row 2 begins,
// the rows below it after the last pair.
uint32_t PadPairMargins(PictureRecord* pic, uint32_t mb_x, uint32_t pair_row, uint32_t W,
                        uint32_t pair_rows, uint32_t top_done) {
    const int s = int(pic->stride), cs = int(pic->chroma_stride);
    if (mb_x == 0 || mb_x + 1 == W) {
        const int above = pair_row > 0 ? kLumaRowsAboveFiltered : 0;
        const int chroma_above = pair_row > 0 ? kChromaRowsAboveFiltered : 0;
        const int y0 = 32 * int(pair_row) - above, c0 = 16 * int(pair_row) - chroma_above;
        uint8_t* luma = pic->plane_y[y0] + 16 * mb_x;
        uint8_t* chroma[2] = {pic->plane_cb[c0] + 8 * mb_x, pic->plane_cr[c0] + 8 * mb_x};
        if (mb_x == 0) {
            ReplicateLeft(luma, s, 32 + above, kLumaSideFill);
            for (uint8_t* c : chroma) ReplicateLeft(c, cs, 16 + chroma_above, kChromaSideFill);
        }
        if (mb_x + 1 == W) {
            ReplicateRight(luma + 15, s, 32 + above, kLumaSideFill);
            for (uint8_t* c : chroma) ReplicateRight(c + 7, cs, 16 + chroma_above, kChromaSideFill);
        }
    }
    const bool last = mb_x + 1 == W && pair_row + 1 == pair_rows;
    if (!last) return top_done;
    // Too small for the top step: the rows above first, since a small field's edge
    // rows reach into them.
    if (!top_done) PadRowsAbove(pic);
    PadRowsBelow(pic);
    if (HasFieldRecords(pic->entry)) {
        if (!top_done) FillBottomFieldEdgePlanes(pic->entry->bottom_field);
        FillTopFieldEdgePlanes(pic->entry->top_field);
    }
    return 1;
}

// The rows above the frame and the bottom field's edge planes, from rows that are final
// once pair row 2 has begun (the deblocking of pair row 2 changes rows 58 to 63 only).
void PadTopRows(PictureRecord* pic) {
    PadRowsAbove(pic);
    if (HasFieldRecords(pic->entry)) FillBottomFieldEdgePlanes(pic->entry->bottom_field);
}

// Progress of the frame (and half of it for its field records) and its field map.
void PublishPairProgress(PictureRecord* pic, uint32_t mb_x, uint32_t mb_y, int32_t field, bool publish) {
    pic->field_mb_map[mb_y][mb_x] = uint8_t(field);
    if (!publish) return;
    const uint32_t first_row = mb_y & ~1u;
    const int32_t value = first_row < 4 ? 0 : int32_t(first_row);
    PublishProgress(pic, value);
    DpbEntry* e = pic->entry;
    if (HasFieldRecords(e)) {
        PublishProgress(e->top_field, value / 2);
        PublishProgress(e->bottom_field, value / 2);
    }
}

}  // namespace

int32_t ReconstructMb_Mbaff(const KernelTable& kernels, const DecoderOptions& options, const SpsRecord* sps,
                            DecoderThreadContext* ctx) {
    MbCache* mc = ctx->mb_cache[1];
    PictureRecord* pic = ctx->current_picture;
    const uint32_t addr = mc->mb_addr;
    const MbRecord* mb = &ctx->mb_records[addr];
    const uint32_t W = ctx->pic_width_in_mbs;
    const uint32_t mb_x = uint32_t(mc->mb_x), mb_y = uint32_t(mc->mb_y);
    const uint32_t pair_row = mb_y >> 1;
    const int bottom = int(addr & 1);
    const int field = mb->mb_field_decoding_flag ? 1 : 0;
    const int s = int(pic->stride);
    // A bottom field macroblock starts on the pair's second frame row.
    const uint32_t y0 = 16 * mb_y - (bottom && field ? 15 : 0);
    const uint32_t c0 = 8 * mb_y - (bottom && field ? 7 : 0);
    const MbPlanes p{pic->plane_y[y0] + 16 * mb_x, pic->plane_cb[c0] + 8 * mb_x, pic->plane_cr[c0] + 8 * mb_x,
                     s << field};
    uint8_t* luma_row_a = ctx->saved_bottom_rows_luma + 16 * mb_x;
    uint8_t* chroma_row_a = ctx->saved_bottom_rows_chroma + 8 * mb_x;
    const int luma_row_length = int(16 * W), chroma_quarter = int(8 * W);

    const int32_t kind = mb->mb_kind;
    // A monochrome picture's chroma planes keep their 128.
    const bool chroma = ctx->chroma_format_idc != 0;
    if (kind == kMbPcm) {
        WritePcmSamples(p.luma, chroma ? p.cb : nullptr, p.cr, &mc->coeffs[0][0], p.stride);
    } else {
        if (kind > kMb8x8) {
            // Above: the pair above's last row of the macroblock's own field (row A for a
            // top field macroblock, row B otherwise), or for a bottom frame macroblock the
            // last row of its top macroblock, not yet deblocked. Left: the left pair's
            // column in frame row order, every second sample for a field macroblock.
            const uint8_t* column = ctx->saved_right_column;
            alignas(16) uint8_t chroma_above[48];
            IntraEdges e;
            if (bottom && !field) {
                e.luma_top = p.luma - s;
                std::memcpy(chroma_above, p.cb - s / 2, 8);
                std::memcpy(chroma_above + 32, p.cr - s / 2, 8);
                e.cb_top = chroma_above;
                e.top_plane_step = 16;
            } else {
                const bool row_a = !bottom && field;
                e.luma_top = luma_row_a + (row_a ? 0 : luma_row_length);
                e.cb_top = chroma_row_a + (row_a ? 0 : chroma_quarter);
                e.top_plane_step = chroma_quarter;
            }
            e.luma_left = column + kSavedLumaColumn + (field ? bottom : 16 * bottom);
            e.luma_left_stride = field ? 2 : 1;
            e.cb_left = column + kSavedCbColumn + (field ? bottom : 8 * bottom);
            e.chroma_left_stride = field ? 2 : 1;
            PredictIntraMb(kernels, mb, mc, p, e, chroma);
        } else {
            PredictInterMb(kernels, sps, ctx, mb, p);
            AddInterLumaResidual(kernels, mb, mc, p);
        }
        AddChromaResidual(kernels, mb, mc, p);
    }

    ReconPictureState& st = ctx->recon_state;
    const bool whole_picture = ctx->picture_slice_groups != 0;
    if (st.picture != pic || st.doc != ctx->DOC)
        st = ReconPictureState{pic, ctx->DOC, 0, 0, whole_picture ? 1u : 0u, 0};
    // A macroblock out of address order (a lost or repeated slice): rows above it may
    // still change, so nothing more is published per pair.
    if (addr != st.next_mb_addr) st.deferred = 1;
    st.next_mb_addr = addr + 1;
    st.mbs_done += 1;
    const bool reference = ctx->nal_ref_idc != 0;
    const bool pad = PadsPicture(options, reference, pic->entry && pic->entry->view == 0);

    if (bottom) {
        const uint32_t py = 32 * pair_row, pc = 16 * pair_row;
        uint8_t* pair_luma = pic->plane_y[py] + 16 * mb_x;
        SaveMbEdgeSamples_Mbaff(pair_luma, pic->plane_cb[pc] + 8 * mb_x, pic->plane_cr[pc] + 8 * mb_x,
                                luma_row_a, chroma_row_a, ctx->saved_right_column, s, luma_row_length);
        if (DeblocksPicture(options, reference)) {
            DeblockReconstructedMb(ctx, pic, addr - 1);
            DeblockReconstructedMb(ctx, pic, addr);
        }
    }
    if (st.deferred) {
        PublishPairProgress(pic, mb_x, mb_y, field, false);
        if (pad && !whole_picture && st.mbs_done == ctx->pic_size_in_mbs) PadPictureBorders(ctx);
        return 1;
    }
    if (pad) {
        if (!bottom && !st.top_done && mb_x == 0 && pair_row == kTopStepPairRow) {
            PadTopRows(pic);
            st.top_done = 1;
        }
        if (bottom) st.top_done = PadPairMargins(pic, mb_x, pair_row, W, ctx->pic_height_in_mbs / 2, st.top_done);
    }
    PublishPairProgress(pic, mb_x, mb_y, field, true);
    return 1;
}
