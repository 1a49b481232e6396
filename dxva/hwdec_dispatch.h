// The handle interface over the two accelerated decoder classes, as HwDec_* will
// export it once pictures are submitted to the accelerator: until then the front end's
// HwDec_* answer that no accelerated decoder can be made, and these are reached
// directly. Same arguments and results as the HwDec_* of the same names.
#pragma once

#include "dxva/hwdec_api.h"

namespace hwdec {

int32_t Create(const AcceleratorInitParams* params, HwDecoderHandle** out);
int32_t DecodeNalu(HwDecoderHandle* handle, HwDecodeRecord* record);
int32_t ResetFrameManager(HwDecoderHandle* handle);
int32_t SetSkipFlag(HwDecoderHandle* handle);
int32_t Delete(HwDecoderHandle* handle);
int32_t GetFreeSurface(HwDecoderHandle* handle, uint32_t* surface);
int32_t ReleaseSurface(HwDecoderHandle* handle, uint32_t surface);
int32_t EndOutputFrame(HwDecoderHandle* handle, uint32_t surface);
int32_t ResetDecodingState(HwDecoderHandle* handle);
int32_t SetFlushing(HwDecoderHandle* handle, uint32_t on);
int32_t SetHostCallbacks(HwDecoderHandle* handle, const HostCallbackTable* table);
int32_t SetCallbackBypass(HwDecoderHandle* handle, uint32_t value);
int32_t SetMvcOutput(HwDecoderHandle* handle, uint32_t value);
int32_t SetIntelPrivateGuid(HwDecoderHandle* handle, uint32_t value);
int32_t SetDecodeMode(HwDecoderHandle* handle, uint32_t mode);

}  // namespace hwdec
