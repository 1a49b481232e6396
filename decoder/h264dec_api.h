// The software decoder's flat interface: the only way the front end reaches
// H264Decoder. Each function checks its handle and forwards to one operation.
#pragma once

#include <cstdint>

#include "include/qbh264vid.h"

class H264Decoder;
class HeldPictures;

// Creation record of H264DEC_Create (six words).
struct SwDecoderCreateParams {
    int32_t creation_mode;       // -1, 0 or 1, else creation fails; -1 is stored as 0
    uint32_t decode_mode;        // initial decode mode (0, 1 or 2)
    DecoderCallbackFn callback;  // null = no callbacks
    void* callback_context;
    int32_t width;  // sizes the slice payload buffers only
    int32_t height;
};

// Request words of SwDecodeRecord::request.
enum : uint32_t {
    kSwRequestUnits = 0,
    kSwRequestOutput = 1,
    kSwRequestDrainOutput = 2,
    kSwRequestEndOfStream = 3,
};

// One H264DEC_Decode call: units or a request in, a picture description out.
struct SwDecodeRecord {
    // Annex B bytes. On requests 1 and 2 the decoder overwrites this word with the
    // wait flag (1 for request 1, 0 for request 2) before it asks for a picture.
    const uint8_t* data;
    uint32_t size;
    uint8_t prefix_flag;  // in/out: prefix_bytes hold an MVC prefix extension
    uint8_t prefix_bytes[3];
    uint32_t consumed;         // out
    int32_t frames_waiting;    // out: complete pictures waiting, minus 1
    uint8_t* planes[3];        // out: first visible sample of Y, Cb, Cr
    int32_t pitch;             // out: luma row distance
    int32_t cropped_width;     // out
    int32_t cropped_height;    // out
    uint32_t field_order;      // out
    int32_t dpb_index;         // out: handed back through H264DEC_ReleaseFrame
    int64_t start_time;        // in/out: -1 = none
    int64_t stop_time;         // out
    uint32_t result;           // out: 0 none, 1 show, 2 skip
    int32_t skip_level;        // in: 0 to 5
    uint32_t request;          // in: kSwRequest*
    uint8_t* caption_buffer;   // in: at least 771 bytes, or null
    uint32_t caption_bytes;    // out
    uint8_t* view1_planes[3];  // out: second view of two-view streams, else null
};

// 0; -1 when a pointer is null, the creation mode is outside -1..1 or creation fails.
int32_t H264DEC_Create(H264Decoder** out, const SwDecoderCreateParams* params);
// 1 when either pointer is null, else 0.
int32_t H264DEC_Decode(H264Decoder* decoder, SwDecodeRecord* record);
// The rest answer -1 for a null decoder, else 0.
int32_t H264DEC_Delete(H264Decoder* decoder);
int32_t H264DEC_ResetFrameBuffers(H264Decoder* decoder);
int32_t H264DEC_EndDecoding(H264Decoder* decoder);
int32_t H264DEC_SetFlushing(H264Decoder* decoder, uint32_t value);
int32_t H264DEC_ReleaseFrame(H264Decoder* decoder, int32_t index);
// value points to a 32-bit word, for 0x2000009 to a zero-terminated char16_t path of
// fewer than 260 characters.
int32_t H264DEC_SetParam(H264Decoder* decoder, uint32_t id, const void* value, int32_t* out);
int32_t H264DEC_SetDecodeMode(H264Decoder* decoder, uint32_t mode);

// Pictures the host holds of deleted decoders: one keeper per front end, which outlives
// its decoders. A decoder given the keeper (once, after creation) leaves there the
// picture buffers whose pictures the host still holds when it is deleted (without one
// they are freed with it); each stays until its last picture is given back or the keeper
// is deleted.
HeldPictures* H264DEC_CreateHeldPictures();           // null when memory is exhausted
void H264DEC_DeleteHeldPictures(HeldPictures* held);  // null allowed
int32_t H264DEC_SetHeldPictures(H264Decoder* decoder, HeldPictures* held);
// 1 when the keeper held the picture with this index (it is given back now), else 0.
int32_t H264DEC_ReleaseHeldPicture(HeldPictures* held, int32_t index);
