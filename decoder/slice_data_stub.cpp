// The scaling-matrix set-up of the slice-data loops (decoder/slice_data.cpp for frames
// and field pictures, decoder/slice_data_mbaff.cpp for MBAFF frames).
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "h264/scaling_matrices.h"
#include "dpb/picture_record.h"

void H264Decoder::SetupScalingMatrices(DecoderThreadContext* ctx) {
    ::SetupScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps);
}
