#include "recon/picture_progress.h"

#include "deblock/loop_filter.h"
#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"

bool DeblocksSliceMbs(const DecoderOptions& options, const DecoderThreadContext* ctx) {
    // A picture filtered once complete, and a slice with the filter off, filter nothing
    // while the slice is decoded.
    const loop_filter* f = ctx->active_loop_filter;
    return f && !f->whole_picture && ctx->slice_header->disable_deblocking_filter_idc != 1 &&
           DeblocksPicture(options, ctx->nal_ref_idc != 0);
}

void DeblockReconstructedMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mb_addr) {
    // Null only when the context's filter objects could not be made.
    if (ctx->active_loop_filter) ctx->active_loop_filter->FilterMb(ctx, pic, mb_addr);
}
