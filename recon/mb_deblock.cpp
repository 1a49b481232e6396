#include "recon/picture_progress.h"

#include "deblock/loop_filter.h"
#include "decoder/decoder_thread_context.h"

void DeblockReconstructedMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mb_addr) {
    // Null only when the context's filter objects could not be made.
    if (ctx->active_loop_filter) ctx->active_loop_filter->FilterMb(ctx, pic, mb_addr);
}
