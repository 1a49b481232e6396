// Until the accelerated decoders exist, creation fails as a failed initialisation
// does (E_FAIL, no handle), so the accelerated modes fail cleanly. No handle is ever
// made, so every other function sees only null. The accelerated decoders' handle
// interface replaces this file.
#include "dxva/hwdec_api.h"

int32_t HwDec_Create(const AcceleratorInitParams*, HwDecoderHandle** out) {
    if (out) *out = nullptr;
    return kQbFail;
}

int32_t HwDec_DecodeNalu(HwDecoderHandle*, HwDecodeRecord*) { return 0; }
int32_t HwDec_ResetFrameManager(HwDecoderHandle*) { return 0; }
int32_t HwDec_SetSkipFlag(HwDecoderHandle*) { return 0; }
int32_t HwDec_Delete(HwDecoderHandle*) { return 0; }
int32_t HwDec_GetFreeSurface(HwDecoderHandle*, uint32_t*) { return 0; }
int32_t HwDec_ReleaseSurface(HwDecoderHandle*, uint32_t) { return 0; }
int32_t HwDec_EndOutputFrame(HwDecoderHandle*, uint32_t) { return 0; }
int32_t HwDec_SetFlushing(HwDecoderHandle* handle, uint32_t) { return handle ? 0 : -1; }
int32_t HwDec_SetHostCallbacks(HwDecoderHandle*, const HostCallbackTable*) { return 0; }
int32_t HwDec_SetCallbackBypass(HwDecoderHandle*, uint32_t) { return 0; }
int32_t HwDec_SetMvcOutput(HwDecoderHandle*, uint32_t) { return 0; }
int32_t HwDec_SetIntelPrivateGuid(HwDecoderHandle*, uint32_t) { return 0; }
int32_t HwDec_SetDecodeMode(HwDecoderHandle*, uint32_t) { return 0; }
