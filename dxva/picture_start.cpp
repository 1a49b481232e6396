// The start of a picture at its first parsed slice: the references its parameters will
// describe and, with DXVA1, the accelerator frame on the picture's surface.
#include "common/trace_log.h"
#include "dxva/slice_para_decoder.h"
#include "platform/dxva2_config.h"
#include "platform/sleep.h"

namespace {

// Waits (1 ms apart, at most polls times) while the accelerator still renders a surface.
void AwaitRendered(const Dxva1Access& dxva1, uint32_t surface, uint32_t polls) {
    for (uint32_t i = 0; i < polls && dxva1.QueryRenderStatus(surface) == E_PENDING; ++i) Sleep(1);
}

}  // namespace

HRESULT CH264DXVASliceParaDecoder::BeginPicture_DXVA1(uint32_t context) {
    submit_.context = context;
    submit_.frame_begun = false;
    submit_.begin_result = S_OK;
    SurfaceRecord* cur = picture_.current;
    const bool dxva1 = (params_.mode & kAccelModeDxva1) != 0;
    SurfaceRecord* base_view = !dxva1 && picture_.view == 1 && cur ? cur->other_view : nullptr;
    if (dxva1 && ConfigBitstreamRaw == 0) {
        // The host's output is told at once whether the picture begins intra: the mask
        // holds the first slice's type alone yet. It is kept for the picture end, whose
        // intra-only test (error recovery) needs every slice of the picture.
        const HostCallbackTable* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
        if (host->context) {
            const bool intra = submit_.slice_type_mask == kSliceMaskI;
            if (host->set_state) host->set_state(host->context, intra ? 1 : 0);
            if (intra && host->notify) host->notify(host->context);
        }
    }
    {
        CriticalSectionLock lock(fm_lock_);
        CollectReferences(m_FrmMgr, picture_.view, base_view, &submit_.refs);
    }
    if (!dxva1 || !cur) return S_OK;
    if (ConfigBitstreamRaw != 0) {
        for (uint32_t k = 0; k < submit_.refs.count; ++k)
            AwaitRendered(submit_.dxva1, submit_.refs.refs[k]->surface_index, 10);
        if (submit_.last_ended_surface >= 0) AwaitRendered(submit_.dxva1, uint32_t(submit_.last_ended_surface), 5);
    }
    const uint32_t dxva2_raw = params_.dxva2_config ? params_.dxva2_config->ConfigBitstreamRaw : 0;
    if (skip_control == 8 && active_sps_ && !active_sps_->frame_mbs_only_flag &&
        (!(params_.mode & kAccelModeDxva2) || dxva2_raw == 0))
        Sleep(50);
    // A frame that cannot begin leaves the picture open: its end handles it as a failed
    // Execute, so the picture is still marked and its surface comes back.
    submit_.begin_result = submit_.dxva1.BeginFrame(cur->surface_index);
    submit_.frame_begun = submit_.begin_result == S_OK;
    return S_OK;
}
