// QBH264Vid: H.264/AVC video decoding core. The one header a host includes.
//
// The library libQBH264Vid.so exports two functions, CreateH264Decoder and
// H264CreateDecoder. A host makes one decoder object per stream, configures it with
// InitDecoder (and optionally SetOutputInfo, SetDecodeMode, SetParameter), feeds it
// Annex B samples with DecodeSample, asks for pictures with the request word of
// SampleOutput, returns every picture with EndDisplaySurface, and ends with Close and
// Delete.
//
// Diagnostic lines go to a trace component of the host's choice, found the way an
// in-process server is found: by class id and interface id, through the registry of
// libqbtrace.so (platform/com_registry.h, platform/trace_component.h). A host that
// wants the lines registers a factory for kTraceComponentClassId there before it loads
// libQBH264Vid.so; with none registered nothing is logged.
//
// Records crossing this boundary keep the layout of the 32-bit library (offsets noted
// per field, checked in the -m32 build); on x86-64 pointers are native and the same
// fields come in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes.
constexpr int32_t kQbOk = 0;
constexpr int32_t kQbFail = int32_t(0x80004005u);  // E_FAIL
// A null handle, or a sample whose bytes are missing: nothing is done.
constexpr int32_t kQbBadArgument = -1;

// Accelerator interfaces and configurations the host hands over (accelerated modes).
class IAMVideoAccelerator;
class IDirectXVideoDecoder;
class IDirect3DSurface9;
struct DXVA_ConfigPictureDecode;
struct DXVA2_ConfigPictureDecode;

// DecoderConfig mode flags.
enum : uint32_t {
    kModeSoftware = 1,
    kModeDxva1 = 4,
    kModeDxva2 = 8,
    kModeHostAccel = 16,
    kModeAccelerated = kModeDxva1 | kModeDxva2 | kModeHostAccel,
};

// SetParameter ids. in and out point to 32-bit words unless said otherwise.
enum : uint32_t {
    kParamFirstFieldOnly = 0x2000001,        // output only the first field of field pairs
    kParamClearSkipState = 0x2000002,        // software decoder forgets its skip escalation
    kParamFullQuality = 0x2000003,           // exact interpolation and deblocking everywhere
    kParamDeblockLargePictures = 0x2000004,  // deblock reference pictures over 6120 MBs too
    kParamAllowIntraStart = 0x2000005,       // decoding may start at an I slice
    kParamAccelSkipFlag = 0x2000006,         // accelerated decoder skips to the next intra
    kParamQuery7 = 0x2000007,                // *out := 1
    kParamCallbackBypass = 0x2000008,
    kParamDebugPath = 0x2000009,  // in: zero-terminated char16_t path, < 260 chars
    kParamSkipNonRefBottomField = 0x200000A,
    kParamKeepFifthHostWord = 0x200000B,
    kParamMvcMode = 0x200000C,  // two-view decoding
    kParamIntelPrivateGuid = 0x200000D,
};

// DecoderCallback events (data in brackets).
enum : uint32_t {
    kEventDisplayDescription = 0,  // u32[5] {width, height, sar_w, sar_h, interlaced}
    kEventPicture = 1,             // i32*: 0 decoded, 1 waited for a buffer / dropped
    kEventFilmGrain = 2,           // i32*: 1 film grain present, 0 cancelled or reset
    kEventCodedSize = 3,           // u32[2] {coded width, coded height} (accelerated)
    kEventAccelSkipped = 4,        // accelerated decoder skipped a picture
    kEventFullRange = 5,           // u32*: video_full_range_flag
    kEventEndOfStream = 6,         // null
};

// SampleOutput request words.
enum : uint32_t {
    kRequestData = 0,
    kRequestPicture = 1,
    kRequestDrainPicture = 2,  // drain the workers, then return one picture
    kRequestEndOfStream = 3,
};

// SampleOutput result words.
enum : uint32_t {
    kResultNoPicture = 0,
    kResultShow = 1,
    kResultSkip = 2,
    kResultEndUnitSeen = 4,  // ORed in on data calls: the sample held an end unit
};

using DecoderCallbackFn = void (*)(void* context, uint32_t event, void* data);

// Read by DecodeSample.
struct InputSample {
    const uint8_t* data;            // 0: Annex B bytes, cut anywhere
    uint32_t length;                // 4
    uint32_t reserved0[2];          // 8
    alignas(8) int64_t start_time;  // 16: 100 ns units, all ones = none
    uint32_t reserved1[2];          // 24
    int32_t skip_level;             // 32: 0 to 5
    uint32_t reserved2;             // 36
    alignas(8) int64_t duration;    // 40: all ones comes back as 330000
};

// Written by DecodeSample.
struct SampleOutput {
    uint32_t consumed;               // 0
    uint32_t result;                 // 4: kResult*
    uint32_t picture_flag;           // 8: 0 when a picture is returned
    int32_t width;                   // 12
    int32_t height;                  // 16
    uint32_t reserved0;              // 20
    alignas(8) int64_t output_time;  // 24: all ones = none or same as before
    uint32_t reserved1[2];           // 32
    uint8_t* caption_buffer;         // 40: in, room for 771 bytes, or null
    uint32_t caption_bytes;          // 44
    uint32_t field_order;            // 48
    int32_t frames_waiting;          // 52
    uint32_t request;                // 56: in, kRequest*
    uint8_t* planes[3];              // 60: Y, Cb, Cr (software)
    int32_t pitch;                   // 72: luma pitch (sw), surface width (hw)
    uint32_t id;                     // 76: handed back to EndDisplaySurface
    uint32_t reserved2[2];           // 80
    uint8_t* view1_planes[3];        // 88: second view (software)
    int32_t view1_surface;           // 100: -1 when none (accelerated)
};

// The picture description and bitstream descriptor of host-callback acceleration: the
// layouts of the published VDPAU H.264 records (platform/vdpau_h264.h).
struct VdpPictureInfoH264;
struct VdpBitstreamBuffer;

// The host's accelerator callback table (host-callback acceleration): eleven
// pointer-sized words, modelled on a VDPAU decoder that the host owns. Every routine
// gets the DecoderCallback context first. Words 4, 5, 6, 9 and 10 must be present.
struct HostAccelCallbacks {
    uintptr_t device;                 // 0: passed to create
    uintptr_t surface_count;          // 1: also the table's version, at least 5
    uintptr_t width;                  // 2: passed to create
    uintptr_t height;                 // 3: passed to create
    const uint32_t* surface_handles;  // 4: the host's handle of each surface index
    // 5: (context, device, profile 8, width, height, max_references, &target) -> 0
    int32_t (*create)(void* context, uintptr_t device, uint32_t profile, uintptr_t width,
                      uintptr_t height, uint32_t max_references, uintptr_t* target);
    int32_t (*destroy)(void* context, uintptr_t target);  // 6
    uintptr_t word7;                                      // 7: never called
    uintptr_t word8;                                      // 8: never called
    // 9: one picture; the result is not examined.
    int32_t (*render)(void* context, uintptr_t target, uint32_t surface_handle,
                      const VdpPictureInfoH264* picture, uint32_t bitstream_count,
                      const VdpBitstreamBuffer* bitstreams);
    uintptr_t word10;  // 10: never called
};

// The host's output description (SetOutputInfo): a context and four routines that the
// accelerated decoders call around picture submission.
struct HostCallbackTable {
    void* context;
    void (*set_state)(void* context, uint32_t on);
    void (*notify)(void* context);
    void (*copy)(void* context, void* destination, const void* source, uint32_t bytes);
    void (*private_data)(void* context, void** data, uint32_t* x, void** state, uint32_t* y);
};

// The host's configuration, copied whole by InitDecoder.
struct DecoderConfig {
    uint32_t mode_flags;                      // 0: kMode*, 0 = unconfigure
    uint32_t reserved0[4];                    // 4
    IAMVideoAccelerator* dxva1_accelerator;   // 20
    DXVA_ConfigPictureDecode* dxva1_config;   // 24
    uint32_t surface_count;                   // 28
    DecoderCallbackFn callback;               // 32
    void* callback_context;                   // 36
    IDirectXVideoDecoder* dxva2_decoder;      // 40
    DXVA2_ConfigPictureDecode* dxva2_config;  // 44
    IDirect3DSurface9* render_targets[32];    // 48: handed on unchanged
    HostAccelCallbacks* host_accel;           // 176
    uint8_t reserved1[756];                   // 180
};

// The decoder object, one per stream. Every result is a 32-bit code, 0 for success.
class IVideoDecoder {
public:
    virtual int32_t InitDecoder(const DecoderConfig* config) = 0;
    virtual int32_t DecodeSample(InputSample* in, SampleOutput* out) = 0;
    virtual int32_t LockFreeSurface(uint32_t* surface) = 0;
    virtual int32_t UnlockSurface(uint32_t surface) = 0;
    virtual int32_t EndDisplaySurface(uint32_t id) = 0;
    virtual int32_t ReSetDecoder(uint32_t keep) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t SetOutputInfo(const HostCallbackTable* words) = 0;
    virtual int32_t Delete() = 0;  // the object is gone afterwards
    virtual void ResetTimestamps(uint32_t keep) = 0;
    virtual int32_t FlushDecoder(uint32_t bBegin) = 0;
    virtual int32_t SetDecodeMode(uint32_t mode) = 0;
    virtual int32_t SetParameter(uint32_t id, void* in, void* out) = 0;

protected:
    virtual ~IVideoDecoder() = default;  // Delete destroys the object
};

// Filled by H264CreateDecoder: the handle and eight functions that take it first and
// answer -1 for a null handle (GetInfo ignores it and writes 20 and 12).
struct DecoderFunctionTable {
    IVideoDecoder* handle;
    int32_t (*ReSetDecoder)(IVideoDecoder* handle, uint32_t keep);
    int32_t (*DecodeSample)(IVideoDecoder* handle, InputSample* in, SampleOutput* out);
    int32_t (*Delete)(IVideoDecoder* handle);
    int32_t (*InitDecoder)(IVideoDecoder* handle, const DecoderConfig* config);
    int32_t (*EndDisplaySurface)(IVideoDecoder* handle, uint32_t id);
    int32_t (*GetInfo)(IVideoDecoder* handle, int32_t* a, int32_t* b);
    int32_t (*FlushDecoder)(IVideoDecoder* handle, uint32_t bBegin);
    int32_t (*SetParameter)(IVideoDecoder* handle, uint32_t id, void* in, void* out);
};

extern "C" {
// 0 and *out = a new decoder; 1 and *out = null when it cannot be made.
int32_t CreateH264Decoder(IVideoDecoder** out);
// -1 when table is null or no decoder can be made; else fills the table, writes 1 and 0
// to outA and outB (each when not null) and answers 0.
int32_t H264CreateDecoder(DecoderFunctionTable* table, int32_t* outA, int32_t* outB);

using CreateH264DecoderFn = int32_t (*)(IVideoDecoder** out);
using H264CreateDecoderFn = int32_t (*)(DecoderFunctionTable* table, int32_t* outA,
                                        int32_t* outB);
}

#if defined(__i386__)
static_assert(offsetof(InputSample, length) == 4);
static_assert(offsetof(InputSample, start_time) == 16);
static_assert(offsetof(InputSample, skip_level) == 32);
static_assert(offsetof(InputSample, duration) == 40);
static_assert(sizeof(InputSample) == 48);
static_assert(offsetof(SampleOutput, result) == 4);
static_assert(offsetof(SampleOutput, picture_flag) == 8);
static_assert(offsetof(SampleOutput, width) == 12);
static_assert(offsetof(SampleOutput, height) == 16);
static_assert(offsetof(SampleOutput, output_time) == 24);
static_assert(offsetof(SampleOutput, caption_buffer) == 40);
static_assert(offsetof(SampleOutput, caption_bytes) == 44);
static_assert(offsetof(SampleOutput, field_order) == 48);
static_assert(offsetof(SampleOutput, frames_waiting) == 52);
static_assert(offsetof(SampleOutput, request) == 56);
static_assert(offsetof(SampleOutput, planes) == 60);
static_assert(offsetof(SampleOutput, pitch) == 72);
static_assert(offsetof(SampleOutput, id) == 76);
static_assert(offsetof(SampleOutput, view1_planes) == 88);
static_assert(offsetof(SampleOutput, view1_surface) == 100);
static_assert(sizeof(SampleOutput) == 104);
static_assert(offsetof(DecoderConfig, dxva1_accelerator) == 20);
static_assert(offsetof(DecoderConfig, dxva1_config) == 24);
static_assert(offsetof(DecoderConfig, surface_count) == 28);
static_assert(offsetof(DecoderConfig, callback) == 32);
static_assert(offsetof(DecoderConfig, callback_context) == 36);
static_assert(offsetof(DecoderConfig, dxva2_decoder) == 40);
static_assert(offsetof(DecoderConfig, dxva2_config) == 44);
static_assert(offsetof(DecoderConfig, render_targets) == 48);
static_assert(offsetof(DecoderConfig, host_accel) == 176);
static_assert(sizeof(DecoderConfig) == 936);
static_assert(sizeof(DecoderFunctionTable) == 9 * 4);
static_assert(offsetof(DecoderFunctionTable, ReSetDecoder) == 4);
static_assert(offsetof(DecoderFunctionTable, SetParameter) == 32);
static_assert(sizeof(HostCallbackTable) == 20);
#elif defined(__x86_64__)
static_assert(sizeof(DecoderFunctionTable) == 9 * 8);
static_assert(sizeof(HostCallbackTable) == 40);
#endif
static_assert(sizeof(HostCallbackTable) == 5 * sizeof(void*));
static_assert(sizeof(HostAccelCallbacks) == 11 * sizeof(void*));
static_assert(offsetof(HostAccelCallbacks, surface_handles) == 4 * sizeof(void*));
static_assert(offsetof(HostAccelCallbacks, create) == 5 * sizeof(void*));
static_assert(offsetof(HostAccelCallbacks, destroy) == 6 * sizeof(void*));
static_assert(offsetof(HostAccelCallbacks, render) == 9 * sizeof(void*));
static_assert(offsetof(HostAccelCallbacks, word10) == 10 * sizeof(void*));
