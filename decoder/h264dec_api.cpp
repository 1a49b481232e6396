// The flat interface of the software decoder: each function checks its handle and
// forwards to one operation of the object.
#include "decoder/h264dec_api.h"

#include <new>

#include "common/trace_log.h"
#include "decoder/h264_decoder.h"
#include "decoder/held_pictures.h"

// Gives the host plain functions over the decoder object and over a separate keeper of held
// pictures. Create stores the options and callback before Init runs, and writes the handle only on
// success; Delete runs Uninit before the destructor, which relies on that order. A keeper has its
// own create and delete calls, and once attached to a decoder it can take over buffers whose
// pictures the host still holds.
int32_t H264DEC_Create(H264Decoder** out, const SwDecoderCreateParams* params) {
    if (!out || !params) return -1;
    if (params->creation_mode < -1 || params->creation_mode > 1) return -1;
    H264Decoder* d = new (std::nothrow) H264Decoder;
    if (!d) return -1;
    // Modes -1 and 0 both end up as 0; 1 is kept.
    d->options.creation_mode = params->creation_mode < 0 ? 0 : params->creation_mode;
    d->options.decode_mode.store(params->decode_mode, std::memory_order_relaxed);
    d->options.callback_fn = params->callback;
    d->options.callback_context = params->callback_context;
    if (d->Init(params->width, params->height) != 0) {
        // A partly initialised object is released whole.
        d->Uninit();
        delete d;
        return -1;
    }
    *out = d;
    return 0;
}

int32_t H264DEC_Decode(H264Decoder* decoder, SwDecodeRecord* record) {
    // A null argument gives 1 here, unlike the -1 of the other decoder calls.
    if (!decoder || !record) return 1;
    return decoder->DecodeInput(record);
}

int32_t H264DEC_Delete(H264Decoder* decoder) {
    if (!decoder) return -1;
    try {
        decoder->Uninit();
        delete decoder;
    } catch (...) {
        // An exception from Uninit is logged here and does not reach the caller, who gets 0 in
        // that case too.
        TraceLog(2, " Crash in H264DEC_Delete() ");
    }
    return 0;
}

int32_t H264DEC_ResetFrameBuffers(H264Decoder* decoder) {
    if (!decoder) return -1;
    decoder->ResetFrameBuffers();
    return 0;
}

int32_t H264DEC_EndDecoding(H264Decoder* decoder) {
    if (!decoder) return -1;
    decoder->EndDecoding();
    return 0;
}

int32_t H264DEC_SetFlushing(H264Decoder* decoder, uint32_t value) {
    if (!decoder) return -1;
    decoder->SetFlushing(value);
    return 0;
}

int32_t H264DEC_ReleaseFrame(H264Decoder* decoder, int32_t index) {
    if (!decoder) return -1;
    decoder->ReleaseFrame(index);
    return 0;
}

int32_t H264DEC_SetParam(H264Decoder* decoder, uint32_t id, const void* value, int32_t* out) {
    if (!decoder) return -1;
    decoder->SetParam(id, value, out);
    return 0;
}

int32_t H264DEC_SetDecodeMode(H264Decoder* decoder, uint32_t mode) {
    if (!decoder) return -1;
    decoder->SetDecodeMode(mode);
    return 0;
}

HeldPictures* H264DEC_CreateHeldPictures() { return new (std::nothrow) HeldPictures; }

void H264DEC_DeleteHeldPictures(HeldPictures* held) { delete held; }

int32_t H264DEC_SetHeldPictures(H264Decoder* decoder, HeldPictures* held) {
    if (!decoder) return -1;
    // The decoder only borrows the keeper, and Uninit may still pass buffers to it, so it must
    // outlive the decoder.
    decoder->held_pictures = held;
    return 0;
}

int32_t H264DEC_ReleaseHeldPicture(HeldPictures* held, int32_t index) {
    // Gives 1 only when a keeper is present and its Release reports success, otherwise 0.
    return held && held->Release(index) ? 1 : 0;
}
