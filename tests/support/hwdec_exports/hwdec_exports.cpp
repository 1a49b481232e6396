// HwDec_* over the accelerated decoder classes, for a copy of the product library that
// decodes through the exports in the accelerated modes (the host program's --accel runs
// of the tests). The product's own HwDec_* still answer that no accelerated decoder can
// be made; once they reach the classes themselves, this copy goes.
#include "dxva/hwdec_dispatch.h"

int32_t HwDec_Create(const AcceleratorInitParams* params, HwDecoderHandle** out) {
    return hwdec::Create(params, out);
}
int32_t HwDec_DecodeNalu(HwDecoderHandle* h, HwDecodeRecord* r) { return hwdec::DecodeNalu(h, r); }
int32_t HwDec_ResetFrameManager(HwDecoderHandle* h) { return hwdec::ResetFrameManager(h); }
int32_t HwDec_SetSkipFlag(HwDecoderHandle* h) { return hwdec::SetSkipFlag(h); }
int32_t HwDec_Delete(HwDecoderHandle* h) { return hwdec::Delete(h); }
int32_t HwDec_GetFreeSurface(HwDecoderHandle* h, uint32_t* s) { return hwdec::GetFreeSurface(h, s); }
int32_t HwDec_ReleaseSurface(HwDecoderHandle* h, uint32_t s) { return hwdec::ReleaseSurface(h, s); }
int32_t HwDec_EndOutputFrame(HwDecoderHandle* h, uint32_t s) { return hwdec::EndOutputFrame(h, s); }
int32_t HwDec_SetFlushing(HwDecoderHandle* h, uint32_t on) { return hwdec::SetFlushing(h, on); }
int32_t HwDec_SetHostCallbacks(HwDecoderHandle* h, const HostCallbackTable* t) { return hwdec::SetHostCallbacks(h, t); }
int32_t HwDec_SetCallbackBypass(HwDecoderHandle* h, uint32_t v) { return hwdec::SetCallbackBypass(h, v); }
int32_t HwDec_SetMvcOutput(HwDecoderHandle* h, uint32_t v) { return hwdec::SetMvcOutput(h, v); }
int32_t HwDec_SetIntelPrivateGuid(HwDecoderHandle* h, uint32_t v) { return hwdec::SetIntelPrivateGuid(h, v); }
int32_t HwDec_SetDecodeMode(HwDecoderHandle* h, uint32_t m) { return hwdec::SetDecodeMode(h, m); }
