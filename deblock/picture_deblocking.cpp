// Deblocking of pictures whose macroblocks are not decoded in address order.
//
// In-loop filtering of a macroblock reads and changes its left and upper neighbours, so
// it gives clause 8.7's result only when those are decoded (and filtered) first. With
// slice groups, or with slices that come out of order, a neighbour may still be missing
// when a macroblock is filtered; such pictures are filtered once all their slices are
// decoded. Intra prediction reads only the unfiltered copies reconstruction keeps, so
// filtering later changes nothing else.
#include "common/stream_reader.h"
#include "deblock/loop_filter.h"
#include "decoder/decoder_options.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/picture_queue.h"

bool DeblockAfterPicture(uint32_t num_slice_groups_minus1, const uint32_t* first_mb_in_slice,
                         int32_t slice_count) {
    if (num_slice_groups_minus1 > 0) return true;
    for (int32_t k = 1; k < slice_count; ++k)
        if (first_mb_in_slice[k] <= first_mb_in_slice[k - 1]) return true;
    return false;
}

bool DeblockAfterPicture(uint32_t num_slice_groups_minus1, const PictureQueueSlot* slot) {
    if (num_slice_groups_minus1 > 0) return true;
    const int32_t count = slot->slice_count.load(std::memory_order_relaxed);
    bool have_previous = false;
    uint32_t previous = 0;
    for (int32_t k = 0; k < count; ++k) {
        const QueuedSlice& q = slot->slices[k];
        StreamReader r;
        r.start = q.payload;
        r.length = q.payload && q.payload_length > 0 ? uint32_t(q.payload_length) : 0;
        if (r.length == 0) continue;  // the slice loop refuses it
        ExpGolomb_Parser::InitReader(&r);
        const uint32_t first = ExpGolomb_Parser::ReadUe(&r);
        if (have_previous && first <= previous) return true;
        previous = first;
        have_previous = true;
    }
    return false;
}

void BeginPictureDeblocking(DecoderThreadContext* ctx, uint32_t whole_picture) {
    if (ctx->filter_nonMbaff) ctx->filter_nonMbaff->BeginPicture(whole_picture);
    if (ctx->filter_Mbaff) ctx->filter_Mbaff->BeginPicture(whole_picture);
}

void FinishPictureDeblocking(const DecoderOptions& options, DecoderThreadContext* ctx) {
    loop_filter* f = ctx->structure == 0 && ctx->mbaff_frame_flag ? ctx->filter_Mbaff
                                                                  : ctx->filter_nonMbaff;
    if (!f || !f->whole_picture) return;
    BeginPictureDeblocking(ctx, 0);
    PictureRecord* pic = ctx->current_picture;
    // A picture none of whose slices got as far as activating a parameter set (all of
    // them damaged) has nothing to filter with.
    if (!pic || !ctx->active_pps) return;
    // Reconstruction's rule for deblocking a picture at all, then the host's skip bits.
    const bool reference = ctx->nal_ref_idc != 0;
    const bool wanted = DeblocksPicture(options, reference);
    const int32_t skip = options.skip_control.load(std::memory_order_relaxed);
    if (!wanted || SkipControlOmitsDeblocking(skip, reference)) return;
    f->FilterPicture(ctx, pic);
}
