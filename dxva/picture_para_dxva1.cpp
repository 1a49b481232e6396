// The picture-parallel decoder's DXVA1 submission: at the end of a worker's picture, one
// picture at a time under the DXVA1 submission lock, the frame is begun on its surface,
// every macroblock's records and residual (the substitute records of those no slice
// decoded among them) go out in address order through the worker's record sets, and the
// frame is ended. A failure is acted on by the host's thread before the picture is
// completed, as a failed Execute.
#include <new>

#include "common/trace_log.h"
#include "dxva/picture_para_decoder.h"
#include "dxva/surface_record.h"
#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/host_mb_view.h"

void CH264DXVAPictureParaDecoder::SubmitDxva1Picture(uint32_t k) {
    using Submission = PictureContext::Submission;
    PictureContext& c = contexts_[k];
    c.submit_hr = S_OK;
    SurfaceRecord* cur = c.current;
    // Without a surface the picture is not completed; without an accelerator nothing is sent.
    if (!cur || !params_.dxva1_accelerator) return;
    const HostMbLayer* layer = host_mb_[k].get();
    const uint32_t slices = c.slice_count;
    const bool mbaff = active_sps_ && active_sps_->mb_adaptive_frame_field_flag && c.structure == 0;
    const bool tables = layer && c.mb_picture_started && layer->picture.current == cur;
    if (!tables || c.mbs_done == 0) {
        TraceLog(4, "[HW] DOC=%d. Skipped: no macroblock of the picture was decoded.", c.DOC);
        c.submission = Submission::kHidden;
        return;
    }
    HostMbPicture whole;
    bool ok = SliceNumbers(k, mbaff, &whole);
    try {
        c.dxva1_slices.resize(slices);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok || slices == 0) {
        TraceLog(3, "[HW] DOC=%d. Macroblock picture not sent: %s.", c.DOC, "no memory for its description");
        c.submission = Submission::kHidden;
        return;
    }
    for (uint32_t i = 0; i < slices; ++i) c.dxva1_slices[i] = &c.slice_records[i];
    const MbPictureState& p = layer->picture;
    const auto* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
    CriticalSectionLock lock(dxva1_lock_);
    if (host->context) {
        if (host->set_state) host->set_state(host->context, c.marking.idr ? 1 : 0);
        if (c.marking.idr && host->notify) host->notify(host->context);
    }
    HRESULT hr = dxva1_.BeginFrame(cur->surface_index);
    if (hr == S_OK) {
        // About one eighteenth of the frame per submission; every macroblock below 36.
        const uint32_t frame_mbs = p.PicWidthInMbs * p.FrameHeightInMbs;
        const uint32_t threshold = frame_mbs < 36 ? 0 : (frame_mbs / 18) & ~1u;
        Dxva1MbSets& sets = c.dxva1_sets;
        sets.Configure(&dxva1_, &dxva1_lock_, threshold, host);
        Dxva1MbPictureRecord picture{
            cur->surface_index,
            (c.structure ? kDxva1MbFieldPicture : 0u) | (c.structure == 2 ? kDxva1MbBottomField : 0u) |
                (mbaff ? kDxva1MbMbaffFrame : 0u),
            16 * p.PicWidthInMbs, 16 * p.PicHeightInMbs};
        sets.SetPicture(picture);
        Dxva1MbInput in;
        in.slices = c.dxva1_slices.data();
        in.slice_count = slices;
        in.poc[0] = cur->POC[c.structure];
        in.poc[1] = cur->POC[1];
        in.poc[2] = cur->POC[2];
        hr = sets.BeginSlice();
        if (hr == S_OK) {
            // Address order is decoding order for every neighbour a record refers to.
            for (uint32_t a = 0; a < p.PicSizeInMbs && hr == S_OK; ++a) {
                const HostMbPicture view = HostMbRowView(*layer, c.slice_numbers.data(), mbaff, a);
                in.picture = &view;
                const bool decoded = c.slice_numbers[a] != kNoSlice;
                hr = sets.StageMacroblock(in, a, decoded ? layer->side.residual[a] : nullptr);
            }
            const HRESULT end = sets.EndSlice();
            if (hr == S_OK) hr = end;
        }
        dxva1_.EndFrame(cur->surface_index);
    }
    c.submission = hr == S_OK ? Submission::kSent : Submission::kFailed;
    c.submit_hr = hr;
}
