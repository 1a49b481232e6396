// Stand-in for the software decoder until it exists: makes an object, takes every unit
// and never returns a picture. The software decoder's own flat interface replaces
// this file.
#include <new>

#include "decoder/h264dec_api.h"

class H264Decoder {
public:
    int32_t creation_mode = 0;
    uint32_t decode_mode = 0;
};

// Every failure returns before *out is written, so the caller's pointer then keeps its old value.
// On success the caller owns the object and frees it through H264DEC_Delete.
int32_t H264DEC_Create(H264Decoder** out, const SwDecoderCreateParams* params) {
    if (!out || !params) return -1;
    if (params->creation_mode < -1 || params->creation_mode > 1) return -1;
    auto* d = new (std::nothrow) H264Decoder;
    if (!d) return -1;
    d->creation_mode = params->creation_mode < 0 ? 0 : params->creation_mode;
    d->decode_mode = params->decode_mode;
    *out = d;
    return 0;
}

int32_t H264DEC_Decode(H264Decoder* decoder, SwDecodeRecord* record) {
    if (!decoder || !record) return 1;
    // Only the result, consumed, frames_waiting and caption_bytes words are written. Planes, pitch
    // and sizes keep what the caller had there, so they describe no picture while result is 0.
    record->result = 0;
    // The two output requests carry no input, so they consume nothing. Otherwise the whole size is
    // reported: 500 bytes with request 0 give consumed 500.
    record->consumed = record->request == kSwRequestOutput || record->request == kSwRequestDrainOutput
                           ? 0
                           : record->size;
    record->frames_waiting = 0;
    record->caption_bytes = 0;
    return 0;
}

int32_t H264DEC_Delete(H264Decoder* decoder) {
    if (!decoder) return -1;
    delete decoder;
    return 0;
}

// No picture is buffered or handed out, so these calls have only the handle to check.
int32_t H264DEC_ResetFrameBuffers(H264Decoder* decoder) { return decoder ? 0 : -1; }
int32_t H264DEC_EndDecoding(H264Decoder* decoder) { return decoder ? 0 : -1; }
int32_t H264DEC_SetFlushing(H264Decoder* decoder, uint32_t) { return decoder ? 0 : -1; }
int32_t H264DEC_ReleaseFrame(H264Decoder* decoder, int32_t) { return decoder ? 0 : -1; }
int32_t H264DEC_SetParam(H264Decoder* decoder, uint32_t, const void*, int32_t* out) {
    return decoder ? 0 : -1;
}
int32_t H264DEC_SetDecodeMode(H264Decoder* decoder, uint32_t mode) {
    if (!decoder) return -1;
    decoder->decode_mode = mode;
    return 0;
}
