// DXVA2: the video decoder interface (IDirectXVideoDecoder), its Direct3D 9 render
// targets and the records of an Execute call, laid out as the published DirectX Video
// Acceleration 2 documentation gives them. The host implements the interface and owns
// the surfaces; the decoders only pass surface pointers back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qbh264vid.h"
#include "platform/dxva2_config.h"
#include "platform/hresult.h"

// A render target: opaque to the decoders.
class IDirect3DSurface9 {
protected:
    IDirect3DSurface9() = default;
    virtual ~IDirect3DSurface9() = default;
};

// Compressed-buffer types of DXVA2.
enum : uint32_t {
    DXVA2_PictureParametersBufferType = 0,
    DXVA2_MacroBlockControlBufferType = 1,
    DXVA2_ResidualDifferenceBufferType = 2,
    DXVA2_DeblockingControlBufferType = 3,
    DXVA2_InverseQuantizationMatrixBufferType = 4,
    DXVA2_SliceControlBufferType = 5,
    DXVA2_BitStreamDateBufferType = 6,
    DXVA2_MotionVectorBuffer = 7,
    DXVA2_FilmGrainBuffer = 8,
};

// The description of one buffer of an Execute call.
struct DXVA2_DecodeBufferDesc {
    uint32_t CompressedBufferType;
    uint32_t BufferIndex;
    uint32_t DataOffset;
    uint32_t DataSize;
    uint32_t FirstMBaddress;
    uint32_t NumMBsInBuffer;
    uint32_t Width;
    uint32_t Height;
    uint32_t Stride;
    uint32_t ReservedBits;
    void* pvPVPState;
};

struct DXVA2_DecodeExtensionData {
    uint32_t Function;
    void* pPrivateInputData;
    uint32_t PrivateInputDataSize;
    void* pPrivateOutputData;
    uint32_t PrivateOutputDataSize;
};

struct DXVA2_DecodeExecuteParams {
    uint32_t NumCompBuffers;
    DXVA2_DecodeBufferDesc* pCompressedBuffers;
    DXVA2_DecodeExtensionData* pExtensionData;
};

class IDirectXVideoDecoder {
public:
    // The accelerator's buffer of the type: *buffer and *size (bytes it may hold).
    virtual HRESULT GetBuffer(uint32_t type, void** buffer, uint32_t* size) = 0;
    virtual HRESULT ReleaseBuffer(uint32_t type) = 0;
    // private_data: the accelerator's private data for the frame (may be null).
    virtual HRESULT BeginFrame(IDirect3DSurface9* target, void* private_data) = 0;
    // handle_complete may be null.
    virtual HRESULT EndFrame(void** handle_complete) = 0;
    virtual HRESULT Execute(const DXVA2_DecodeExecuteParams* params) = 0;

protected:
    virtual ~IDirectXVideoDecoder() = default;
};

static_assert(offsetof(DXVA2_DecodeBufferDesc, DataSize) == 12);
static_assert(offsetof(DXVA2_DecodeBufferDesc, NumMBsInBuffer) == 20);
static_assert(offsetof(DXVA2_DecodeBufferDesc, ReservedBits) == 36);
static_assert(offsetof(DXVA2_DecodeBufferDesc, pvPVPState) == 40);
#if defined(__i386__)
static_assert(sizeof(DXVA2_DecodeBufferDesc) == 44);
static_assert(offsetof(DXVA2_DecodeExecuteParams, pCompressedBuffers) == 4);
static_assert(offsetof(DXVA2_DecodeExecuteParams, pExtensionData) == 8);
static_assert(sizeof(DXVA2_DecodeExecuteParams) == 12);
static_assert(sizeof(DXVA2_DecodeExtensionData) == 20);
#elif defined(__x86_64__)
static_assert(sizeof(DXVA2_DecodeBufferDesc) == 48);
static_assert(offsetof(DXVA2_DecodeExecuteParams, pCompressedBuffers) == 8);
static_assert(offsetof(DXVA2_DecodeExecuteParams, pExtensionData) == 16);
static_assert(sizeof(DXVA2_DecodeExecuteParams) == 24);
static_assert(sizeof(DXVA2_DecodeExtensionData) == 40);
#endif
