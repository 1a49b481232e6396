// The five DXVA2 buffers of a host-macroblock picture (picture parameters, slice
// control, macroblock control, motion vectors, residual): all obtained and their sizes
// checked before a byte is written, filled, and every buffer obtained released on every
// path. The execute description is left for the thread that executes the picture.
#pragma once

#include <cstdint>

#include "dxva_mb/mb_control_dxva2.h"
#include "include/qbh264vid.h"
#include "platform/dxva2_decoder.h"

struct Dxva2MbPictureInput {
    const HostMbPicture* picture = nullptr;
    const DXVA_PicParams_H264* params = nullptr;          // filled by the caller
    const DXVA_Slice_H264_Long* slice_control = nullptr;  // one record per slice
    uint32_t slices = 0;
    const HostCallbackTable* host = nullptr;  // its copy routine sees the intra regions; may be null
};

enum class Dxva2MbOutcome {
    kSubmit,          // the buffers are filled and released; desc and execute hold the picture
    kNothingDecoded,  // no macroblock was decoded: nothing was requested, nothing to submit
    kFailed,          // a buffer missing or short, or the picture cannot be described
};

struct Dxva2MbResult {
    Dxva2MbOutcome outcome;
    HRESULT hr;  // kSubmit: the last ReleaseBuffer's answer; kFailed: the failure
};

// desc: five descriptions, execute: their parameters (filled for kSubmit only).
Dxva2MbResult SubmitDxva2MbBuffers(IDirectXVideoDecoder* decoder, const Dxva2MbPictureInput& in,
                                   DXVA2_DecodeBufferDesc desc[5], DXVA2_DecodeExecuteParams* execute);
