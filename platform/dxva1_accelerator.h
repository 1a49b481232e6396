// DXVA1: the video accelerator interface (IAMVideoAccelerator) and the records that go
// through it, laid out as the published DirectX Video Acceleration 1 documentation
// gives them. The host implements the interface; the decoders call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qbh264vid.h"
#include "platform/hresult.h"

// Compressed-buffer types of DXVA1.
enum : uint32_t {
    DXVA_PICTURE_DECODE_BUFFER = 1,
    DXVA_MACROBLOCK_CONTROL_BUFFER = 2,
    DXVA_RESIDUAL_DIFFERENCE_BUFFER = 3,
    DXVA_DEBLOCKING_CONTROL_BUFFER = 4,
    DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER = 5,
    DXVA_SLICE_CONTROL_BUFFER = 6,
    DXVA_BITSTREAM_DATA_BUFFER = 7,
};

// Function code of every picture-decoding Execute.
constexpr uint32_t DXVA_PICTURE_DECODING_FUNCTION = 0x01000000;

// The surface capabilities and pixel format inside AMVACompBufferInfo; the decoders
// read neither.
struct AMVASurfaceCaps {
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
};
struct AMVAPixelFormat {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwRGBAlphaBitMask;
};

// What the accelerator says about one compressed-buffer type; the host's array of them
// has a 64-byte stride.
struct AMVACompBufferInfo {
    uint32_t dwNumCompBuffers;  // buffers of this type
    uint32_t dwWidthToCreate;
    uint32_t dwHeightToCreate;
    uint32_t dwBytesToAllocate;  // bytes of each buffer
    AMVASurfaceCaps ddCompCaps;
    AMVAPixelFormat ddPixelFormat;
};

// The DXVA1 picture-decoding configuration (the decoders read bConfigBitstreamRaw:
// 0 macroblocks from the host, 1 bitstream with long slice control, 2 with short).
struct DXVA_ConfigPictureDecode {
    uint32_t dwFunction;
    uint32_t dwReservedBits[3];
    uint8_t guidConfigBitstreamEncryption[16];
    uint8_t guidConfigMBcontrolEncryption[16];
    uint8_t guidConfigResidDiffEncryption[16];
    uint8_t bConfigBitstreamRaw;
    uint8_t bConfigMBcontrolRasterOrder;
    uint8_t bConfigResidDiffHost;
    uint8_t bConfigSpatialResid8;
    uint8_t bConfigResid8Subtraction;
    uint8_t bConfigSpatialHost8or9Clipping;
    uint8_t bConfigSpatialResidInterleaved;
    uint8_t bConfigIntraResidUnsigned;
    uint8_t bConfigResidDiffAccelerator;
    uint8_t bConfigHostInverseScan;
    uint8_t bConfigSpecificIDCT;
    uint8_t bConfig4GroupedCoefs;
};

// One buffer of an Execute call.
struct AMVABUFFERINFO {
    uint32_t dwTypeIndex;
    uint32_t dwBufferIndex;
    uint32_t dwDataOffset;
    uint32_t dwDataSize;
};

// The description of one buffer, passed as the private input of Execute.
struct DXVA_BufferDescription {
    uint32_t dwTypeIndex;
    uint32_t dwBufferIndex;
    uint32_t dwDataOffset;
    uint32_t dwDataSize;
    uint32_t dwFirstMBaddress;
    uint32_t dwNumMBsInBuffer;
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t dwStride;
    uint32_t dwReservedBits;
};

struct AMVABeginFrameInfo {
    uint32_t dwDestSurfaceIndex;
    void* pInputData;
    uint32_t dwSizeInputData;
    void* pOutputData;
    uint32_t dwSizeOutputData;
};

struct AMVAEndFrameInfo {
    uint32_t dwSizeMiscData;
    void* pMiscData;
};

class IAMVideoAccelerator {
public:
    // info null: *count := the number of buffer types. Otherwise fills up to *count
    // records and sets *count to the number filled.
    virtual HRESULT GetInternalCompBufferInfo(uint32_t* count, AMVACompBufferInfo* info) = 0;
    virtual HRESULT BeginFrame(const AMVABeginFrameInfo* info) = 0;
    virtual HRESULT EndFrame(const AMVAEndFrameInfo* info) = 0;
    virtual HRESULT GetBuffer(uint32_t type, uint32_t index, int32_t read_only, void** buffer,
                              int32_t* stride) = 0;
    virtual HRESULT ReleaseBuffer(uint32_t type, uint32_t index) = 0;
    virtual HRESULT Execute(uint32_t function, void* private_input, uint32_t private_input_size,
                            void* private_output, uint32_t private_output_size,
                            uint32_t buffer_count, const AMVABUFFERINFO* buffers) = 0;
    // S_OK when the buffer (or, with type 0xFFFFFFFF, the surface) is free; E_PENDING
    // while the accelerator still works on it.
    virtual HRESULT QueryRenderStatus(uint32_t type, uint32_t index, uint32_t flags) = 0;
    virtual HRESULT DisplayFrame(uint32_t surface, void* sample) = 0;

protected:
    virtual ~IAMVideoAccelerator() = default;
};

static_assert(sizeof(AMVASurfaceCaps) == 16);
static_assert(sizeof(AMVAPixelFormat) == 32);
static_assert(offsetof(AMVACompBufferInfo, dwBytesToAllocate) == 12);
static_assert(offsetof(AMVACompBufferInfo, ddCompCaps) == 16);
static_assert(offsetof(AMVACompBufferInfo, ddPixelFormat) == 32);
static_assert(sizeof(AMVACompBufferInfo) == 64);
static_assert(offsetof(DXVA_ConfigPictureDecode, guidConfigBitstreamEncryption) == 16);
static_assert(offsetof(DXVA_ConfigPictureDecode, guidConfigResidDiffEncryption) == 48);
static_assert(offsetof(DXVA_ConfigPictureDecode, bConfigBitstreamRaw) == 64);
static_assert(offsetof(DXVA_ConfigPictureDecode, bConfig4GroupedCoefs) == 75);
static_assert(sizeof(DXVA_ConfigPictureDecode) == 76);
static_assert(sizeof(AMVABUFFERINFO) == 16);
static_assert(offsetof(AMVABUFFERINFO, dwDataSize) == 12);
static_assert(offsetof(DXVA_BufferDescription, dwFirstMBaddress) == 16);
static_assert(offsetof(DXVA_BufferDescription, dwReservedBits) == 36);
static_assert(sizeof(DXVA_BufferDescription) == 40);
#if defined(__i386__)
static_assert(offsetof(AMVABeginFrameInfo, pInputData) == 4);
static_assert(offsetof(AMVABeginFrameInfo, dwSizeInputData) == 8);
static_assert(offsetof(AMVABeginFrameInfo, pOutputData) == 12);
static_assert(sizeof(AMVABeginFrameInfo) == 20);
static_assert(offsetof(AMVAEndFrameInfo, pMiscData) == 4);
static_assert(sizeof(AMVAEndFrameInfo) == 8);
#elif defined(__x86_64__)
static_assert(offsetof(AMVABeginFrameInfo, pInputData) == 8);
static_assert(offsetof(AMVABeginFrameInfo, pOutputData) == 24);
static_assert(sizeof(AMVABeginFrameInfo) == 40);
static_assert(sizeof(AMVAEndFrameInfo) == 16);
#endif
