// The DXVA1 accelerator as the decoders use it: its compressed-buffer information and
// the frame, buffer and execution operations. The host implements the interface.
#pragma once

#include <cstdint>

#include "include/qbh264vid.h"

// What the accelerator says about one compressed-buffer type.
struct AMVACompBufferInfo {
    uint32_t dwNumCompBuffers;   // buffers of this type
    uint32_t dwWidthToCreate;
    uint32_t dwHeightToCreate;
    uint32_t dwBytesToAllocate;  // bytes of each buffer
    uint32_t reserved[8];
};

// The DXVA1 picture-decoding configuration (read: bConfigBitstreamRaw).
struct DXVA_ConfigPictureDecode {
    uint32_t dwFunction;
    uint32_t reserved0[3];
    uint8_t reserved1[36];
    uint8_t bConfigBitstreamRaw;  // 0 macroblocks from the host, else bitstream
    uint8_t reserved2[3];
};

// One buffer of an Execute call.
struct AMVABufferInfo {
    uint32_t dwTypeIndex;
    uint32_t dwBufferIndex;
    uint32_t dwDataOffset;
    uint32_t dwDataSize;
};

class IAMVideoAccelerator {
public:
    // info null: *count := the number of buffer types. Otherwise fills up to *count
    // records. 0 for success.
    virtual int32_t GetInternalCompBufferInfo(uint32_t* count, AMVACompBufferInfo* info) = 0;
    virtual int32_t BeginFrame(uint32_t surface, const void* data, uint32_t size) = 0;
    virtual int32_t EndFrame(const void* data, uint32_t size) = 0;
    virtual int32_t GetBuffer(uint32_t type, uint32_t index, int32_t read_only, void** buffer,
                              int32_t* stride) = 0;
    virtual int32_t ReleaseBuffer(uint32_t type, uint32_t index) = 0;
    virtual int32_t Execute(uint32_t function, void* in, uint32_t in_size, void* out,
                            uint32_t out_size, uint32_t count, const AMVABufferInfo* buffers) = 0;
    virtual int32_t QueryRenderStatus(uint32_t type, uint32_t index, uint32_t flags) = 0;
    virtual int32_t DisplayFrame(uint32_t surface, void* sample) = 0;

protected:
    virtual ~IAMVideoAccelerator() = default;
};
