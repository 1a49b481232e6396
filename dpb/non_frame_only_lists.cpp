// The field lists of MBAFF frames (ref_pic_manager_non_frame_only).
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/mbaff_field_lists.h"
#include "dpb/ref_pic_manager.h"

void ref_pic_manager_non_frame_only::BuildMbaffFieldLists(DecoderThreadContext* ctx) {
    ::BuildMbaffFieldLists(ctx);
}
