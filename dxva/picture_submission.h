// What the slice-parallel decoder keeps to start and end pictures at the accelerator:
// the picture's references, the DXVA1 frame it began, the DXVA2 Execute record, the
// host-callback target and description.
#pragma once

#include <cstdint>

#include "dxva/dxva1_access.h"
#include "dxva/reference_collection.h"
#include "platform/dxva2_decoder.h"
#include "platform/vdpau_h264.h"

// Texts of the picture end's lines.
constexpr const char* kDxva1ExecuteFailed = "[HW] DOC=%d. Skipped: DXVA1 Execute() failed, hr = 0x%x.";
constexpr const char* kDxva2ExecuteFailed = "[HW] DOC=%d. Skipped: DXVA2 Execute() failed, hr = 0x%x.";

// Slice-type mask bits (the slices seen in the picture).
constexpr uint32_t kSliceMaskI = 1;
constexpr uint32_t kSliceMaskP = 2;
constexpr uint32_t kSliceMaskB = 4;

struct PictureSubmission {
    uint32_t context = 0;        // the worker context that parsed the picture's first slice
    uint32_t status_number = 0;  // StatusReportFeedbackNumber of the last picture
    uint32_t slice_type_mask = 0;
    ReferenceCollection refs;
    // DXVA1: the frame of the open picture, begun at its first slice (or the failure).
    bool frame_begun = false;
    HRESULT begin_result = S_OK;
    int32_t last_ended_surface = -1;  // DXVA1 bitstream frames
    Dxva1Access dxva1;
    // DXVA2 bitstream pictures: four descriptions, a fifth for AMD's two-view buffer.
    DXVA2_DecodeBufferDesc dxva2_buffers[5] = {};
    DXVA2_DecodeExecuteParams dxva2_execute = {};
    // Host-callback acceleration.
    uintptr_t host_target = 0;
    VdpPictureInfoH264 host_picture = {};
    VdpBitstreamBuffer host_bitstream = {};
};
