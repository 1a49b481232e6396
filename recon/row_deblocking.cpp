#include "recon/row_deblocking.h"

#include "deblock/loop_filter.h"
#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "recon/picture_progress.h"

void DeblockPendingMbs(const DecoderOptions& options, DecoderThreadContext* ctx) {
    const uint32_t n = ctx->row_pending_count;
    if (n == 0) return;
    ctx->row_pending_count = 0;
    PictureRecord* pic = ctx->current_picture;
    const uint32_t first = ctx->row_pending_first, W = ctx->pic_width_in_mbs;
    // Never more than the rest of the row: the caller flushes at the row's end.
    if (!pic || first >= ctx->pic_size_in_mbs || first % W + n > W) [[unlikely]]
        return;
    const uint32_t mb_y = first / W, x0 = first % W;
    const int field = pic->structure != kFramePicture ? 1 : 0;
    const int stride = int(pic->stride) << field;
    const bool pad = PadsPicture(options, ctx->nal_ref_idc != 0, pic->entry && pic->entry->view == 0);
    // Null only when the context's filter objects could not be made.
    loop_filter* filter = ctx->active_loop_filter;
    for (uint32_t mb_x = x0; mb_x < x0 + n; ++mb_x) {
        if (filter) filter->FilterMb(ctx, pic, first - x0 + mb_x);
        FinishMb(ctx, pic, pic->plane_y[16 * mb_y] + 16 * mb_x, pic->plane_cb[8 * mb_y] + 8 * mb_x,
                 pic->plane_cr[8 * mb_y] + 8 * mb_x, stride, mb_x, mb_y, first - x0 + mb_x, pad);
    }
}
