// A bitstream picture's end with a DXVA2 accelerator: the frame is begun, the picture
// parameters, matrices, bitstream and slice control (and on AMD adapters the two-view
// buffer) written and released, the frame executed unless a rule drops the picture,
// and ended. A flush returns at any step, after ending what it began.
#include <algorithm>
#include <cstring>

#include "common/trace_log.h"
#include "dxva/slice_control.h"
#include "dxva/slice_para_decoder.h"
#include "platform/amd_mvc_buffer.h"
#include "platform/dxva2_config.h"
#include "platform/dxva2_decoder.h"
#include "platform/sleep.h"

namespace {

// The order in which the buffers are requested. It is neither the order of release nor that of the
// descriptors, which put slice control before bitstream.
constexpr uint32_t kDxva2Types[4] = {DXVA2_PictureParametersBufferType, DXVA2_InverseQuantizationMatrixBufferType,
                                     DXVA2_BitStreamDateBufferType, DXVA2_SliceControlBufferType};

// The buffers of one picture that the decoder holds, released exactly once.
struct HeldBuffers {
    IDirectXVideoDecoder* decoder;
    // All three arrays are indexed by the buffer type itself, not by a position in kDxva2Types: 0
    // is the picture parameters, 4 the matrices, 5 the slice control and 6 the bitstream. A type
    // must therefore be below 8.
    void* data[8] = {};
    uint32_t size[8] = {};
    bool held[8] = {};
    // Result of the latest release actually made; an end-of-stream picture, which has no Execute,
    // takes it as its result.
    HRESULT last_release = S_OK;

    // One request, repeated once when it fails.
    bool Get(uint32_t type) {
        auto get = [&] { return AcceleratorCall([&] { return decoder->GetBuffer(type, &data[type], &size[type]); }); };
        HRESULT hr = get();
        // S_OK with a null pointer counts as a failure too, both for the repeat and for held.
        if (hr != S_OK || !data[type]) hr = get();
        held[type] = hr == S_OK && data[type];
        return held[type];
    }
    void Release(uint32_t type) {
        if (!held[type]) return;
        // Cleared before the call, so a release that fails is not tried again and later calls for
        // this type do nothing.
        held[type] = false;
        last_release = AcceleratorCall([&] { return decoder->ReleaseBuffer(type); });
    }
    void ReleaseAll() {
        // Types not held are skipped, which lets this run at any step, even before the first Get.
        for (uint32_t t : {0u, 5u, 4u, 6u, 1u}) Release(t);
    }
};

// Builds the block locally and copies it whole, so out must have room for sizeof(AmdMvcBuffer);
// the caller checks that.
void WriteAmdMvcBuffer(const MvcViewInfo& mvc, uint32_t view, void* out) {
    AmdMvcBuffer b{};
    b.version = 2;
    b.view_id[0] = b.view_id[1] = uint16_t(view);
    // The second view refers to the base view only.
    auto list = [&](AmdMvcRefList& l, uint32_t count) {
        // View 0 gets empty lists whatever the counts say; for another view a count of 20 is cut
        // to 15.
        l.count = uint16_t(view ? std::min<uint32_t>(count, 15) : 0);
        for (uint32_t i = 0; i < l.count; ++i) l.view_id[i] = uint16_t(mvc.view_id[0]);
    };
    list(b.anchor_refs_l0, mvc.num_anchor_refs_l0);
    list(b.anchor_refs_l1, mvc.num_anchor_refs_l1);
    list(b.non_anchor_refs_l0, mvc.num_non_anchor_refs_l0);
    list(b.non_anchor_refs_l1, mvc.num_non_anchor_refs_l1);
    std::memcpy(out, &b, sizeof(b));
}

}  // namespace

void CH264DXVASliceParaDecoder::SubmitDxva2Bitstream() {
    SurfaceRecord* cur = picture_.current;
    const SliceContext& c = contexts_[submit_.context];
    // Nothing has been obtained or begun yet, so there is nothing to release or end.
    if (m_bFlushing.load()) {
        EndFlushedPicture();
        return;
    }
    // A decoder started at an IDR picture skips the check altogether: ErrorProtection is not even
    // called.
    if (!started_at_idr_ && ErrorProtection()) {
        DropEndingPicture();
        TraceLog(4, "[HW] DOC=%d. Skipped: DXVA2 error Protection.", cur->DOC);
        CommonPictureEnd();
        return;
    }
    if (c.slice_flags & kSliceFlagSliceGroups) {
        TraceLog(4, "[HW] DOC=%d. Skipped: FEATURE_FMO.", cur->DOC);
        EndFlushedPicture();
        return;
    }
    IDirectXVideoDecoder* decoder = params_.dxva2_decoder;
    if (!decoder) {  // no accelerator to send to
        CommonPictureEnd();
        return;
    }
    // The descriptors live in submit_, since dxva2_execute keeps a pointer to them after this
    // method returns. Zeroing the whole array removes what the previous picture left.
    DXVA2_DecodeBufferDesc* desc = submit_.dxva2_buffers;
    std::memset(desc, 0, sizeof(submit_.dxva2_buffers));
    const HostCallbackTable* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
    const bool intra_only = submit_.slice_type_mask == kSliceMaskI;
    // Remembers the choice made here for the copy call further down, so a change of
    // callback_bypass_ in between cannot give the host a copy without its notify.
    bool host_active = false;
    void* private_data = nullptr;
    void* pvp_state = nullptr;
    if (host->context) {
        if (!intra_only && callback_bypass_.load()) {
            if (host->set_state) host->set_state(host->context, 0);
        } else {
            if (host->set_state) host->set_state(host->context, 1);
            if (host->notify) host->notify(host->context);
            if (host->private_data) {
                uint32_t x = 0;
                host->private_data(host->context, &private_data, &x, &pvp_state, &x);
            }
            host_active = true;
        }
    }
    HeldBuffers buffers{decoder};
    bool begun = false;
    // A flush seen at any step: what was obtained is released, a begun frame ended, and
    // the picture is neither marked nor reported.
    auto flushed = [&] {
        if (!m_bFlushing.load()) return false;
        buffers.ReleaseAll();
        if (begun) AcceleratorCall([&] { return decoder->EndFrame(nullptr); });
        EndFlushedPicture();
        return true;
    };
    if (flushed()) return;
    bool stop = false;
    const HRESULT hr = BeginDxva2Frame(decoder, RenderTarget(cur), private_data, flushed, &stop);
    if (stop) return;
    begun = hr == S_OK;
    if (flushed()) return;
    if (!begun) {
        // No frame, so no buffers and no EndFrame: a failed Execute.
        ReportFailedExecute();
        FailedExecute(hr, kDxva2ExecuteFailed, kDxva2DisableCrash);
        CommonPictureEnd();
        return;
    }
    HRESULT r = S_OK;
    // The flush is tested on both sides of each request, so a buffer obtained while a flush came
    // in is released at once. A failed request only sets r; the buffers already held are released
    // in the common loop below.
    for (uint32_t t : kDxva2Types) {
        if (flushed()) return;
        const bool ok = buffers.Get(t);
        if (flushed()) return;
        if (!ok) {
            r = E_FAIL;
            break;
        }
    }
    BitstreamPictureSet& set = sets_[set_index_];
    // The configuration given with the decoder goes before the member, and the same value sizes
    // both the check of the buffer and the DataSize told to the accelerator.
    const uint32_t raw = params_.dxva2_config ? params_.dxva2_config->ConfigBitstreamRaw : ConfigBitstreamRaw;
    const uint64_t control_bytes = SliceControlBytes(raw, set.slices.size());
    // Nothing is written into a buffer it does not fit.
    if (r == S_OK &&
        (buffers.size[0] < sizeof(DXVA_PicParams_H264) || buffers.size[4] < sizeof(DXVA_Qmatrix_H264) ||
         buffers.size[5] < control_bytes || buffers.size[6] < set.fill))
        r = E_FAIL;
    uint32_t count = 4;
    // This buffer is optional: when it can't be had or is too small, r stays S_OK and the picture
    // goes out with count 4, without the fifth descriptor.
    if (r == S_OK && mvc_output_.load() && amd_adapter_) {
        if (flushed()) return;
        const bool ok = buffers.Get(kAmdMvcBufferType);
        if (flushed()) return;
        if (!ok || buffers.size[kAmdMvcBufferType] < sizeof(AmdMvcBuffer)) {
            TraceLog(2, "[HW] Get AMD_MVC_buffer failed!");
        } else {
            WriteAmdMvcBuffer(mvc_, cur->view, buffers.data[kAmdMvcBufferType]);
            count = 5;
            desc[4].CompressedBufferType = kAmdMvcBufferType;
            desc[4].DataSize = sizeof(AmdMvcBuffer);
        }
        buffers.Release(kAmdMvcBufferType);
        if (flushed()) return;
    }
    if (r == S_OK) {
        FillPicParams(static_cast<DXVA_PicParams_H264*>(buffers.data[0]));
        std::memcpy(buffers.data[4], &staged_qmatrix_, sizeof(staged_qmatrix_));
        // Works on the set itself, so it has to come before the slice control is written and the
        // bitstream copied, or the two could disagree.
        if (ConfigBitstreamRaw == 1) ClearSliceStartEscape(&set);
        FillSliceControl(buffers.data[5], buffers.size[5]);
        if (host_active && host->copy) host->copy(host->context, set.data, set.data, set.fill);
        std::memcpy(buffers.data[6], set.data, set.fill);
    }
    // Every buffer goes back before Execute, and this also runs when r already holds a failure.
    for (uint32_t t : {0u, 5u, 4u, 6u}) {
        if (flushed()) return;
        buffers.Release(t);
        if (flushed()) return;
    }
    // A field covers half the rows: with 120 by 68 macroblocks a frame gives 8160 and a field
    // 4080.
    const uint32_t picture_mbs = PicWidthInMbs * (picture_.structure ? FrameHeightInMbs / 2 : FrameHeightInMbs);
    desc[0].CompressedBufferType = DXVA2_PictureParametersBufferType;
    desc[0].DataSize = sizeof(DXVA_PicParams_H264);
    desc[1].CompressedBufferType = DXVA2_InverseQuantizationMatrixBufferType;
    desc[1].DataSize = sizeof(DXVA_Qmatrix_H264);
    desc[2].CompressedBufferType = DXVA2_SliceControlBufferType;
    desc[2].DataSize = uint32_t(control_bytes);
    desc[2].NumMBsInBuffer = picture_mbs;
    desc[3].CompressedBufferType = DXVA2_BitStreamDateBufferType;
    desc[3].DataSize = set.fill;
    desc[3].NumMBsInBuffer = picture_mbs;
    desc[3].pvPVPState = pvp_state;
    submit_.dxva2_execute = {count, desc, nullptr};
    if (r != S_OK) {
        ReportFailedExecute();  // a buffer not obtained, or too small for the picture
    } else if (m_bInEndOfStream.load() == 1) {
        DropEndingPicture();
        TraceLog(4, "[HW] DOC=%d. Skipped: m_bInEndOfStream(%d).", cur->DOC, 1);
        r = buffers.last_release;
    } else {
        const bool dropped = (cur->flags & kSurfNotShown) != 0;
        const bool excused = picture_.doc < 16 && (cur->flags & kSurfModificationFailed);
        // On AMD only the not-shown flag counts. Elsewhere a not-shown picture is still executed
        // when excused or under error_protection_, and an excused picture's failure is then turned
        // into S_OK.
        const bool execute = amd_adapter_ ? !dropped : !dropped || excused || error_protection_;
        if (execute) {
            if (flushed()) return;
            r = AcceleratorCall([&] { return decoder->Execute(&submit_.dxva2_execute); });
            if (!amd_adapter_ && r != S_OK && excused) r = S_OK;
            if (r != S_OK) ReportFailedExecute();
        }
    }
    {
        CriticalSectionLock lock(fm_lock_);
        cur->flags &= ~uint32_t(kSurfModificationFailed);
    }
    if (r != S_OK) FailedExecute(r, kDxva2ExecuteFailed, kDxva2DisableCrash);
    // flushed() ends the begun frame itself, so returning here keeps EndFrame from being called
    // twice.
    if (flushed()) return;
    AcceleratorCall([&] { return decoder->EndFrame(nullptr); });
    // Zero means no Execute is pending; ExecuteDxva2Macroblocks returns at once on it.
    submit_.dxva2_execute.NumCompBuffers = 0;
    // The first picture of a long-slice-control stream is given time on the accelerator.
    if (cur->DOC < 1 && ConfigBitstreamRaw == 1) Sleep(150);
    TraceLog(5, "[HW] PostPicEnd_DXVA2.DOC=%d,POC=%d,SurfaceIdc=%d", cur->DOC, cur->POC[0],
             int(cur->surface_index));
    CommonPictureEnd();
}
