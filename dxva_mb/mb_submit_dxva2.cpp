/*
 * Sends one parsed picture through the five DXVA2 buffers, up to the point where the caller can
 * execute it. The picture is measured before any buffer is requested, so one that cannot be sent
 * costs no accelerator call. All five buffers are then held together, filled and released, and
 * only afterwards described for the caller. Execution itself is not done here.
 */
#include "dxva_mb/mb_submit_dxva2.h"

#include <cstring>

#include "common/trace_log.h"
#include "dxva/dxva1_access.h"

namespace {

// Types in the order they are requested, released and described.
constexpr uint32_t kTypes[5] = {DXVA2_PictureParametersBufferType, DXVA2_SliceControlBufferType,
                                DXVA2_MacroBlockControlBufferType, DXVA2_MotionVectorBuffer,
                                DXVA2_ResidualDifferenceBufferType};

// There is no destructor, so each path that follows a Get has to end in ReleaseAll.
struct Held {
    IDirectXVideoDecoder* decoder;
    void* data[5] = {};
    uint32_t size[5] = {};
    bool held[5] = {};
    HRESULT last_release = S_OK;

    // One request, repeated once when it fails (a buffer not obtained is not released).
    bool Get(uint32_t i) {
        const uint32_t type = kTypes[i];
        auto get = [&] { return AcceleratorCall([&] { return decoder->GetBuffer(type, &data[i], &size[i]); }); };
        HRESULT hr = get();
        if (hr != S_OK || !data[i]) hr = get();
        // S_OK with a null pointer counts as a failure, as does any other success code.
        held[i] = hr == S_OK && data[i];
        return held[i];
    }
    void ReleaseAll() {
        for (uint32_t i = 0; i < 5; ++i) {
            if (!held[i]) continue;
            // Cleared before the release, so a second ReleaseAll does not return the same buffer
            // twice.
            held[i] = false;
            last_release = AcceleratorCall([&] { return decoder->ReleaseBuffer(kTypes[i]); });
        }
    }
};

}  // namespace

Dxva2MbResult SubmitDxva2MbBuffers(IDirectXVideoDecoder* decoder, const Dxva2MbPictureInput& in,
                                   DXVA2_DecodeBufferDesc desc[5], DXVA2_DecodeExecuteParams* execute) {
    Dxva2MbLayout layout;
    switch (MeasureDxva2MbPicture(*in.picture, &layout)) {
    case Dxva2MbMeasure::kNothingDecoded: return {Dxva2MbOutcome::kNothingDecoded, S_OK};
    case Dxva2MbMeasure::kVectorOffsetWraps:
        TraceLog(3, "[HW] Macroblock picture not sent: its %u motion vectors pass the buffer offsets.",
                 layout.vectors);
        return {Dxva2MbOutcome::kFailed, E_FAIL};
    case Dxva2MbMeasure::kOk: break;
    }
    if (!decoder) return {Dxva2MbOutcome::kFailed, E_FAIL};
    // Sizes in the order of kTypes; the two arrays are read with the same index.
    const uint32_t needed[5] = {uint32_t(sizeof(DXVA_PicParams_H264)),
                                in.slices * uint32_t(sizeof(DXVA_Slice_H264_Long)), layout.control_bytes,
                                layout.vector_bytes, layout.residual_bytes};
    Held held{decoder};
    bool ok = true;
    // Stops at the first buffer that is missing or too small. One that is too small is already
    // held, and ReleaseAll gives it back.
    for (uint32_t i = 0; i < 5 && ok; ++i) ok = held.Get(i) && held.size[i] >= needed[i];
    if (!ok) {
        held.ReleaseAll();
        return {Dxva2MbOutcome::kFailed, E_FAIL};
    }
    std::memcpy(held.data[0], in.params, needed[0]);
    if (needed[1]) std::memcpy(held.data[1], in.slice_control, needed[1]);
    auto* residual = static_cast<uint8_t*>(held.data[4]);
    WriteDxva2MbPicture(*in.picture, layout, static_cast<DXVA_MBctrl_H264*>(held.data[2]),
                        static_cast<DXVA_MVvalue*>(held.data[3]), residual);
    // The callback works in place on the intra regions, after they are written and while the
    // buffer is still held, since the pointer ends with the release.
    if (in.host && in.host->context && in.host->copy) {
        for (uint32_t region : {kRegionIntraLuma, kRegionIntraChroma}) {
            uint8_t* bytes = residual + layout.region_start[region];
            in.host->copy(in.host->context, bytes, bytes, layout.region_used[region]);
        }
    }
    held.ReleaseAll();
    const uint32_t mbs = layout.mb_count;
    // The caller owns this array and execute points to it, so it must live until the execution.
    std::memset(desc, 0, 5 * sizeof(DXVA2_DecodeBufferDesc));
    for (uint32_t i = 0; i < 5; ++i) {
        desc[i].CompressedBufferType = kTypes[i];
        // The bytes used, not the buffer's full size.
        desc[i].DataSize = needed[i];
        desc[i].NumMBsInBuffer = i >= 2 ? mbs : 0;
    }
    *execute = {5, desc, nullptr};
    // A failed release does not alter the outcome; its code is only passed along.
    return {Dxva2MbOutcome::kSubmit, held.last_release};
}
