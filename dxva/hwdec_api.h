// The accelerated decoders' handle interface: the only way the front end reaches
// CH264DXVASliceParaDecoder and CH264DXVAPictureParaDecoder. Every function checks
// the handle first: a null handle answers 0 (HwDec_SetFlushing: -1).
#pragma once

#include <cstdint>

#include "include/qbh264vid.h"

struct AMVACompBufferInfo;

// {kind, object}: kind 0 the slice-parallel class, any other the picture-parallel one.
struct HwDecoderHandle {
    uint32_t kind;
    void* object;
};

// Creation record of HwDec_Create, filled by the front end.
struct AcceleratorInitParams {
    uint32_t kind;                            // 0: 0 slice-parallel, 1 picture-parallel
    uint32_t mode;                            // 4: 1 DXVA1, 2 DXVA2, 4 host callbacks
    IAMVideoAccelerator* dxva1_accelerator;   // 8
    DXVA_ConfigPictureDecode* dxva1_config;   // 12
    IDirectXVideoDecoder* dxva2_decoder;      // 16
    DXVA2_ConfigPictureDecode* dxva2_config;  // 20
    IDirect3DSurface9* render_targets[32];    // 24: by surface index
    uint32_t surface_count;                   // 152
    uint32_t reserved[2];                     // 156
    AMVACompBufferInfo* comp_buffer_info;     // 164: one record per buffer type
    uint32_t comp_buffer_count;               // 168: at most 21
    DecoderCallbackFn callback;               // 172
    void* callback_context;                   // 176
    int32_t first_surface;                    // 180: first surface of the round-robin
    HostAccelCallbacks* host_accel;           // 184
};

// One HwDec_DecodeNalu call.
struct HwDecodeRecord {
    uint8_t* data;                   // 0: unit with start code; rewritten in place
    uint32_t size;                   // 4
    alignas(8) int64_t time;         // 8: all ones = none
    int32_t skip_level;              // 16
    uint32_t reserved0[2];           // 20
    uint32_t picture_returned;       // 28: out
    uint32_t result;                 // 32: out, 0 none, 1 show, 2 skip
    int32_t width;                   // 36: out
    int32_t height;                  // 40: out
    int32_t surface_index;           // 44: out
    alignas(8) int64_t output_time;  // 48: out
    int32_t frames_waiting;          // 56: out
    uint32_t field_order;            // 60: out
    uint32_t reserved1;              // 64
    uint32_t request;                // 68: 0 unit, 1 output, 2 flush + output, 3 end
    uint8_t* caption_buffer;         // 72
    uint32_t caption_bytes;          // 76: out
    uint8_t prefix_flag;             // 80
    uint8_t prefix_bytes[3];         // 81
    int32_t view1_surface_index;     // 84: out, -1 when none
};

// 0 and *out := a new handle; 1 when the object cannot be allocated; otherwise the
// initialisation's non-zero code, *out := null.
int32_t HwDec_Create(const AcceleratorInitParams* params, HwDecoderHandle** out);
int32_t HwDec_DecodeNalu(HwDecoderHandle* handle, HwDecodeRecord* record);
int32_t HwDec_ResetFrameManager(HwDecoderHandle* handle);
int32_t HwDec_SetSkipFlag(HwDecoderHandle* handle);
int32_t HwDec_Delete(HwDecoderHandle* handle);
// 0 and *surface := a surface now held by the host, 11 when none is free.
int32_t HwDec_GetFreeSurface(HwDecoderHandle* handle, uint32_t* surface);
int32_t HwDec_ReleaseSurface(HwDecoderHandle* handle, uint32_t surface);
int32_t HwDec_EndOutputFrame(HwDecoderHandle* handle, uint32_t surface);
// Resets the frame manager; nothing in the library calls it (a decoder
// is deleted and made anew instead).
int32_t HwDec_ResetDecodingState(HwDecoderHandle* handle);
int32_t HwDec_SetFlushing(HwDecoderHandle* handle, uint32_t on);
int32_t HwDec_SetHostCallbacks(HwDecoderHandle* handle, const HostCallbackTable* table);
int32_t HwDec_SetCallbackBypass(HwDecoderHandle* handle, uint32_t value);
int32_t HwDec_SetMvcOutput(HwDecoderHandle* handle, uint32_t value);
int32_t HwDec_SetIntelPrivateGuid(HwDecoderHandle* handle, uint32_t value);
int32_t HwDec_SetDecodeMode(HwDecoderHandle* handle, uint32_t mode);

#if defined(__i386__)
static_assert(sizeof(HwDecoderHandle) == 8);
static_assert(offsetof(AcceleratorInitParams, dxva1_accelerator) == 8);
static_assert(offsetof(AcceleratorInitParams, dxva2_config) == 20);
static_assert(offsetof(AcceleratorInitParams, render_targets) == 24);
static_assert(offsetof(AcceleratorInitParams, surface_count) == 152);
static_assert(offsetof(AcceleratorInitParams, comp_buffer_info) == 164);
static_assert(offsetof(AcceleratorInitParams, comp_buffer_count) == 168);
static_assert(offsetof(AcceleratorInitParams, callback) == 172);
static_assert(offsetof(AcceleratorInitParams, callback_context) == 176);
static_assert(offsetof(AcceleratorInitParams, first_surface) == 180);
static_assert(offsetof(AcceleratorInitParams, host_accel) == 184);
static_assert(sizeof(AcceleratorInitParams) == 188);
static_assert(offsetof(HwDecodeRecord, time) == 8);
static_assert(offsetof(HwDecodeRecord, skip_level) == 16);
static_assert(offsetof(HwDecodeRecord, picture_returned) == 28);
static_assert(offsetof(HwDecodeRecord, surface_index) == 44);
static_assert(offsetof(HwDecodeRecord, output_time) == 48);
static_assert(offsetof(HwDecodeRecord, frames_waiting) == 56);
static_assert(offsetof(HwDecodeRecord, field_order) == 60);
static_assert(offsetof(HwDecodeRecord, request) == 68);
static_assert(offsetof(HwDecodeRecord, caption_buffer) == 72);
static_assert(offsetof(HwDecodeRecord, caption_bytes) == 76);
static_assert(offsetof(HwDecodeRecord, prefix_flag) == 80);
static_assert(offsetof(HwDecodeRecord, prefix_bytes) == 81);
static_assert(offsetof(HwDecodeRecord, view1_surface_index) == 84);
static_assert(sizeof(HwDecodeRecord) == 88);
#endif
