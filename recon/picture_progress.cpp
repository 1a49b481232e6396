#include "recon/picture_progress.h"

#include <atomic>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "dpb/progress_word.h"
#include "recon/edge_padding.h"

namespace {

bool HasFieldRecords(const DpbEntry* e) { return e && e->top_field && e->bottom_field; }

}  // namespace

void PublishMbProgress(PictureRecord* pic, uint32_t mb_x, uint32_t mb_y, bool publish) {
    const int32_t value = MbRowProgress(mb_y);
    DpbEntry* e = pic->entry;
    if (pic->structure == kFramePicture) {
        pic->field_mb_map[mb_y][mb_x] = 0;
        if (!publish) return;
        PublishProgress(pic, value);
        // The frame may later serve as two fields.
        if (HasFieldRecords(e)) {
            PublishProgress(e->top_field, value / 2);
            PublishProgress(e->bottom_field, value / 2);
        }
        return;
    }
    if (e && e->frame) e->frame->field_mb_map[2 * mb_y + (pic->structure - 1)][mb_x] = 1;
    if (!publish) return;
    PublishProgress(pic, value);
    if (HasFieldRecords(e) && e->frame) {
        const int32_t t = e->top_field->decoded_mb_rows.load(std::memory_order_acquire);
        const int32_t b = e->bottom_field->decoded_mb_rows.load(std::memory_order_acquire);
        PublishProgress(e->frame, 2 * (t < b ? t : b));
    }
}

void FinishMbRest(DecoderThreadContext* ctx, PictureRecord* pic, uint8_t* luma, uint8_t* cb,
                  uint8_t* cr, int stride, uint32_t mb_x, uint32_t mb_y, uint32_t addr, bool pad) {
    const uint32_t W = ctx->pic_width_in_mbs;
    ReconPictureState& st = ctx->recon_state;
    // Pictures that the worker deblocks, pads and completes once they are decoded
    // (several slice groups, slices out of order).
    if (st.picture != pic || st.doc != ctx->DOC) [[unlikely]]
        st = ReconPictureState{pic, ctx->DOC, 0, 0, ctx->picture_slice_groups != 0 ? 1u : 0u, 0};
    // A macroblock out of raster order (arbitrary slice order, or a lost slice): rows
    // above it may still change, so nothing more is published per macroblock.
    if (addr != st.next_mb_addr) st.deferred = 1;
    st.next_mb_addr = addr + 1;
    st.mbs_done += 1;

    if (!st.deferred) [[likely]] {
        // Only the first and the last column have margins to fill.
        if (pad && (mb_x == 0 || mb_x + 1 == W))
            st.top_done = PadMbMargins(pic, luma, cb, cr, stride, mb_x, mb_y, W, ctx->pic_height_in_mbs,
                                       st.top_done);
        PublishMbProgress(pic, mb_x, mb_y, true);
        return;
    }
    PublishMbProgress(pic, mb_x, mb_y, false);
    // The others here, when their last macroblock has come (they are deblocked as they
    // are decoded). Completion is published at the end of the picture.
    if (pad && ctx->picture_slice_groups == 0 && st.mbs_done == W * ctx->pic_height_in_mbs)
        PadPictureBorders(ctx);
}
