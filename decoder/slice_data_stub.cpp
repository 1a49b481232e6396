// The reconstruction services as far as they stand before reconstruction exists: border
// padding and prediction weights do nothing yet, so that pictures flow through queue,
// picture buffer and output with their numbering and times. Reconstruction replaces
// PadPictureBorders and SetupPredWeights (the slice-data loops are decoder/slice_data.cpp
// and decoder/slice_data_mbaff.cpp, the interim ReconstructMb recon/reconstruct_mb_stub.cpp).
#include "decoder/context_objects.h"
#include "decoder/h264_decoder.h"
#include "decoder/scaling_matrices.h"
#include "dpb/picture_record.h"

void H264Decoder::SetupScalingMatrices(DecoderThreadContext* ctx) {
    ::SetupScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps);
}

void PadPictureBorders(DecoderThreadContext* ctx) {}
void SetupPredWeights(DecoderThreadContext* ctx) {}
