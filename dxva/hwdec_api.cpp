// The handle interface over the two accelerated decoder classes: every function checks
// the handle, then dispatches on its kind word.
#include "dxva/hwdec_api.h"

#include <new>

#include "dxva/picture_para_decoder.h"
#include "dxva/slice_para_decoder.h"

namespace {

// The object pointer is untyped, so kind alone decides the cast. A null result means the other
// class, which callers use as their test; h itself must be non-null.
CH264DXVASliceParaDecoder* Slice(HwDecoderHandle* h) {
    return h->kind == 0 ? static_cast<CH264DXVASliceParaDecoder*>(h->object) : nullptr;
}
CH264DXVAPictureParaDecoder* Picture(HwDecoderHandle* h) {
    return h->kind != 0 ? static_cast<CH264DXVAPictureParaDecoder*>(h->object) : nullptr;
}

// Runs f on the object of either class.
template <typename F>
int32_t Either(HwDecoderHandle* h, F f) {
    // A missing handle or object gives 0, the same value as success. f is instantiated for both
    // classes, so whatever it calls must exist in each.
    if (!h || !h->object) return 0;
    if (auto* s = Slice(h)) return f(*s);
    return f(*Picture(h));
}

}  // namespace

// Builds the decoder, initialises it, then wraps it in a handle. *out stays null until all three
// succeed, and null arguments give 1 just as a failed allocation does.
int32_t HwDec_Create(const AcceleratorInitParams* params, HwDecoderHandle** out) {
    if (out) *out = nullptr;
    if (!params || !out) return 1;
    const uint32_t kind = params->kind;
    void* object = nullptr;
    int32_t r;
    if (kind == 0) {
        auto* d = new (std::nothrow) CH264DXVASliceParaDecoder();
        if (!d) return 1;
        r = d->Init(params);
        // A decoder whose Init failed is deleted here, and its code is returned before any handle
        // exists.
        if (r != 0) delete d;
        else object = d;
    } else {
        auto* d = new (std::nothrow) CH264DXVAPictureParaDecoder();
        if (!d) return 1;
        r = d->Init(params);
        if (r != 0) delete d;
        else object = d;
    }
    if (r != 0) return r;
    auto* h = new (std::nothrow) HwDecoderHandle{kind, object};
    if (!h) {
        // The cast back to the real class is needed for its destructor to run, since object is a
        // void pointer.
        if (kind == 0) delete static_cast<CH264DXVASliceParaDecoder*>(object);
        else delete static_cast<CH264DXVAPictureParaDecoder*>(object);
        return 1;
    }
    *out = h;
    return 0;
}

int32_t HwDec_DecodeNalu(HwDecoderHandle* h, HwDecodeRecord* record) {
    return Either(h, [&](auto& d) { return d.DecodeNalu(record); });
}

// Acts on the slice-parallel decoder only; a picture-parallel handle is left unchanged and still
// gets 0.
int32_t HwDec_ResetFrameManager(HwDecoderHandle* h) {
    if (h && h->object && Slice(h)) Slice(h)->ResetFrameManager();
    return 0;
}

int32_t HwDec_SetSkipFlag(HwDecoderHandle* h) {
    if (h && h->object && Slice(h)) Slice(h)->SetSkipFlag();
    return 0;
}

// Frees the decoder before the handle, because kind is needed to pick the destructor. The handle
// must not be used afterwards.
int32_t HwDec_Delete(HwDecoderHandle* h) {
    if (!h) return 0;
    if (h->object) {
        if (auto* s = Slice(h)) delete s;
        else delete Picture(h);
    }
    delete h;
    return 0;
}

int32_t HwDec_GetFreeSurface(HwDecoderHandle* h, uint32_t* surface) {
    // Tested before the decoder is called, so no surface is taken that could not be reported.
    if (!surface) return 0;
    return Either(h, [&](auto& d) { return LockedGetFreeSurface(d.surface_calls(), surface); });
}

int32_t HwDec_ReleaseSurface(HwDecoderHandle* h, uint32_t surface) {
    return Either(h, [&](auto& d) { return LockedReleaseSurface(d.surface_calls(), surface); });
}

int32_t HwDec_EndOutputFrame(HwDecoderHandle* h, uint32_t surface) {
    // The decoder's result is dropped here, whereas HwDec_ReleaseSurface passes its result on.
    Either(h, [&](auto& d) { return LockedEndOutputFrame(d.surface_calls(), surface); });
    return 0;
}

int32_t HwDec_ResetDecodingState(HwDecoderHandle* h) {
    return Either(h, [&](auto& d) { return LockedResetDecodingState(d.surface_calls()); });
}

int32_t HwDec_SetFlushing(HwDecoderHandle* h, uint32_t on) {
    // Only a null handle gives -1; a handle without an object still gets 0, and the decoder's own
    // result is ignored.
    if (!h) return -1;
    Either(h, [&](auto& d) { return d.SetFlushing(on); });
    return 0;
}

int32_t HwDec_SetHostCallbacks(HwDecoderHandle* h, const HostCallbackTable* table) {
    Either(h, [&](auto& d) { return d.SetHostCallbacks(table); });
    return 0;
}

int32_t HwDec_SetCallbackBypass(HwDecoderHandle* h, uint32_t value) {
    if (h && h->object && Slice(h)) Slice(h)->SetCallbackBypass(value);
    return 0;
}

int32_t HwDec_SetMvcOutput(HwDecoderHandle* h, uint32_t value) {
    if (h && h->object && Slice(h)) Slice(h)->SetMvcOutput(value);
    return 0;
}

int32_t HwDec_SetIntelPrivateGuid(HwDecoderHandle* h, uint32_t value) {
    if (h && h->object && Slice(h)) Slice(h)->SetIntelPrivateGuid(value);
    return 0;
}

int32_t HwDec_SetDecodeMode(HwDecoderHandle* h, uint32_t mode) {
    // The lambda returns 0 only because Either needs a value from f.
    Either(h, [&](auto& d) {
        LockedSetDecodeMode(d.surface_calls(), mode);
        return 0;
    });
    return 0;
}
