// What the slice-parallel decoder keeps to start and end pictures at the accelerator:
// the picture's references, the DXVA1 frame it began, the DXVA2 Execute record, the
// host-callback target and description.
#pragma once

#include <cstdint>
#include <vector>

#include "dxva/dxva1_access.h"
#include "dxva/reference_collection.h"
#include "platform/dxva2_decoder.h"
#include "platform/dxva_h264.h"
#include "platform/sleep.h"
#include "platform/vdpau_h264.h"

struct SurfaceRecord;

// Texts of the picture end's lines.
constexpr const char* kDxva1ExecuteFailed = "[HW] DOC=%d. Skipped: DXVA1 Execute() failed, hr = 0x%x.";
constexpr const char* kDxva2ExecuteFailed = "[HW] DOC=%d. Skipped: DXVA2 Execute() failed, hr = 0x%x.";
constexpr const char* kDxva1DisableCrash = "Crash in m_FrmMgr.DisableDisplayBuffer";
constexpr const char* kDxva2DisableCrash = "Crash in m_FrmMgr.DisableDisplayBuffer() pos2";

// DXVA2 BeginFrame, repeated 1 ms apart while the accelerator answers E_PENDING, at most
// kAcceleratorPolls times; stopped() is asked before each repeat and, when it holds,
// ends the wait (*stop := true).
template <class Stopped>
HRESULT BeginDxva2Frame(IDirectXVideoDecoder* decoder, IDirect3DSurface9* target, void* private_data,
                        Stopped&& stopped, bool* stop) {
    *stop = false;
    HRESULT hr = AcceleratorCall([&] { return decoder->BeginFrame(target, private_data); });
    for (uint32_t n = 0; hr == E_PENDING && n < kAcceleratorPolls; ++n) {
        if ((*stop = stopped())) return hr;
        Sleep(1);
        hr = AcceleratorCall([&] { return decoder->BeginFrame(target, private_data); });
    }
    return hr;
}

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
    // DXVA2 bitstream pictures: four descriptions, a fifth for AMD's two-view buffer;
    // host-macroblock pictures: five.
    DXVA2_DecodeBufferDesc dxva2_buffers[5] = {};
    DXVA2_DecodeExecuteParams dxva2_execute = {};
    // DXVA2 host macroblocks: the picture handed to the execute thread and its answer
    // (read by the host's thread once the thread is done), and the staging of the
    // picture end (slice control, the slices' list 0, the slice of each macroblock).
    struct Dxva2MbExecute {
        SurfaceRecord* record = nullptr;
        bool reference = false;
        int32_t doc = 0;
        HRESULT hr = S_OK;
    } dxva2_mb;
    DXVA_PicParams_H264 mb_params = {};
    std::vector<DXVA_Slice_H264_Long> mb_slice_control;
    std::vector<uint8_t> mb_slice_has_list0;
    std::vector<int32_t> mb_slice_numbers;
    // Host-callback acceleration.
    uintptr_t host_target = 0;
    VdpPictureInfoH264 host_picture = {};
    VdpBitstreamBuffer host_bitstream = {};
};
