// The library's two exports and the function table's entries.
#include <new>

#include "frontend/h264_mgr.h"

// Builds a CH264Mgr for a host and hands it out either as a C++ interface or as a table of plain
// functions. H264CreateDecoder makes the object through CreateH264Decoder, stores it as the
// table's handle and fills in the entries. The host passes that handle back as the first argument,
// and the entries forward to the virtual method of the same name, except H264Api_GetInfo, which
// answers without it.
#define QB_EXPORT extern "C" __attribute__((visibility("default")))

QB_EXPORT int32_t CreateH264Decoder(IVideoDecoder** out) {
    if (!out) return 1;
    *out = nullptr;
    auto* mgr = new (std::nothrow) CH264Mgr;
    if (!mgr) return 1;
    // Without its assembly buffer and parameter-set store the object cannot work.
    if (!mgr->Valid()) {
        // The destructor is private, so the object can only go through Delete, which ends with
        // delete this.
        mgr->Delete();
        return 1;
    }
    *out = mgr;
    return 0;
}

QB_EXPORT int32_t H264CreateDecoder(DecoderFunctionTable* table, int32_t* outA, int32_t* outB) {
    if (!table) return -1;
    // The result can be dropped: the handle is set to null before anything can fail, so the test
    // below catches each failure, and the entries then stay as they were.
    CreateH264Decoder(&table->handle);
    if (!table->handle) return -1;
    table->ReSetDecoder = H264Api_ReSetDecoder;
    table->DecodeSample = H264Api_DecodeSample;
    table->Delete = H264Api_Delete;
    table->InitDecoder = H264Api_InitDecoder;
    table->EndDisplaySurface = H264Api_EndDisplaySurface;
    table->GetInfo = H264Api_GetInfo;
    table->FlushDecoder = H264Api_FlushDecoder;
    table->SetParameter = H264Api_SetParameter;
    if (outA) *outA = 1;
    if (outB) *outB = 0;
    return 0;
}

int32_t H264Api_ReSetDecoder(IVideoDecoder* handle, uint32_t keep) {
    return handle ? handle->ReSetDecoder(keep) : -1;
}

int32_t H264Api_DecodeSample(IVideoDecoder* handle, InputSample* in, SampleOutput* out) {
    return handle ? handle->DecodeSample(in, out) : -1;
}

// The object destroys itself here, so the handle must not be used afterwards.
int32_t H264Api_Delete(IVideoDecoder* handle) { return handle ? handle->Delete() : -1; }

int32_t H264Api_InitDecoder(IVideoDecoder* handle, const DecoderConfig* config) {
    return handle ? handle->InitDecoder(config) : -1;
}

int32_t H264Api_EndDisplaySurface(IVideoDecoder* handle, uint32_t id) {
    return handle ? handle->EndDisplaySurface(id) : -1;
}

int32_t H264Api_GetInfo(IVideoDecoder*, int32_t* a, int32_t* b) {
    if (a) *a = 20;
    if (b) *b = 12;
    return 0;
}

int32_t H264Api_FlushDecoder(IVideoDecoder* handle, uint32_t bBegin) {
    return handle ? handle->FlushDecoder(bBegin) : -1;
}

int32_t H264Api_SetParameter(IVideoDecoder* handle, uint32_t id, void* in, void* out) {
    return handle ? handle->SetParameter(id, in, out) : -1;
}
