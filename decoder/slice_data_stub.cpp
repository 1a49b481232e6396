// The MBAFF slice-data loop and the reconstruction services as far as they stand before
// the interlaced macroblock layer and reconstruction exist: an MBAFF slice is checked and
// counted as decoded so that pictures flow through queue, picture buffer and output with
// their numbering and times. The MBAFF macroblock layer replaces DecodeSliceData_Mbaff,
// and the interlaced reconstruction ReconstructMb_Mbaff (the frame loop is
// decoder/slice_data.cpp).
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "decoder/scaling_matrices.h"
#include "dpb/picture_record.h"

namespace {

int32_t CountSliceAsDecoded(DecoderThreadContext* ctx, int first_slice, uint32_t first_mb) {
    PictureRecord* pic = ctx->current_picture;
    if (!pic) return -1;
    if (pic->skip_decoding) return 0;
    if (first_mb >= ctx->pic_size_in_mbs) return -1;
    if (first_slice) pic->decoded_mb_rows.store(0, std::memory_order_release);
    ctx->num_dec_mb = int32_t(ctx->pic_size_in_mbs);
    return 0;
}

}  // namespace

void H264Decoder::SetupScalingMatrices(DecoderThreadContext* ctx) {
    ::SetupScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps);
}

int32_t H264Decoder::DecodeSliceData_Mbaff(DecoderThreadContext* ctx, int first_slice) {
    RefreshScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps, int(ctx->param_sets_changed));
    ctx->active_loop_filter = ctx->filter_Mbaff;
    return CountSliceAsDecoded(ctx, first_slice, 2 * uint32_t(ctx->slice_header->first_mb_in_slice));
}

int32_t H264Decoder::ReconstructMb_Mbaff(DecoderThreadContext* ctx) { return 0; }

