// The picture-parallel decoder's DXVA2 submission: on the submit thread, each picture of
// the group handed over, in decode order, is begun on its surface, its five buffers are
// obtained, filled from its worker's host macroblock layer and released, and it is
// executed and ended; the host's thread then acts on each outcome before the picture is
// completed. Every picture with a decoded macroblock is sent; its flags only decide
// whether it is shown.
#include <new>

#include "common/trace_log.h"
#include "dxva/failed_picture.h"
#include "dxva/picture_para_decoder.h"
#include "dxva/picture_submission.h"
#include "dxva/slice_control.h"
#include "dxva/surface_record.h"
#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/host_mb_view.h"
#include "dxva_mb/mb_submit_dxva2.h"

bool CH264DXVAPictureParaDecoder::Dxva2Macroblocks() const {
    return !(params_.mode & kAccelModeDxva1) && (params_.mode & kAccelModeDxva2);
}

bool CH264DXVAPictureParaDecoder::SliceNumbers(uint32_t k, bool mbaff, HostMbPicture* view) {
    PictureContext& c = contexts_[k];
    const uint32_t slices = c.slice_count;
    try {
        c.slice_has_list0.resize(slices);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t i = 0; i < slices; ++i)
        c.slice_has_list0[i] = c.slice_records[i].slice_type == 0 || c.slice_records[i].slice_type == 1;
    return MakeHostMbPicture(*host_mb_[k], mbaff, c.slice_has_list0.data(), slices, &c.slice_numbers, view);
}

void CH264DXVAPictureParaDecoder::SubmitDxva2Picture(uint32_t k) {
    using Submission = PictureContext::Submission;
    PictureContext& c = contexts_[k];
    c.submit_hr = S_OK;
    SurfaceRecord* cur = c.current;
    IDirectXVideoDecoder* decoder = params_.dxva2_decoder;
    // Without a surface the picture is not completed; without an accelerator nothing is sent.
    if (!cur || !decoder) return;
    const HostMbLayer* layer = host_mb_[k].get();
    const uint32_t slices = c.slice_count;
    const bool mbaff = active_sps_ && active_sps_->mb_adaptive_frame_field_flag && c.structure == 0;
    bool ok = true;
    try {
        c.slice_control.resize(slices);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    const bool tables = layer && c.mb_picture_started && layer->picture.current == cur;
    HostMbPicture view;
    ok = ok && tables && SliceNumbers(k, mbaff, &view);
    Dxva2MbLayout layout;
    if (!tables || (ok && MeasureDxva2MbPicture(view, &layout) == Dxva2MbMeasure::kNothingDecoded)) {
        // Nothing the accelerator could make the picture from.
        TraceLog(4, "[HW] DOC=%d. Skipped: no macroblock of the picture was decoded.", c.DOC);
        c.submission = Submission::kHidden;
        return;
    }
    if (!ok || !c.active_pps || !active_sps_ || slices == 0) {
        TraceLog(3, "[HW] DOC=%d. Macroblock picture not sent: %s.", c.DOC, "no memory for its description");
        c.submission = Submission::kHidden;
        return;
    }
    const auto* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
    const bool intra_only = c.slice_type_mask == 1;
    if (host->context) {
        if (host->set_state) host->set_state(host->context, intra_only ? 1 : 0);
        if (intra_only && host->notify) host->notify(host->context);
    }
    IDirect3DSurface9* target = cur->surface_index < 32 ? params_.render_targets[cur->surface_index] : nullptr;
    bool stopped = false;
    HRESULT hr = BeginDxva2Frame(
        decoder, target, nullptr, [this] { return stop_.load() != 0; }, &stopped);
    if (hr == S_OK) {
        PicParamsInput in;
        in.sps = active_sps_;
        in.pps = c.active_pps;
        in.width_mbs = PicWidthInMbs;
        in.frame_height_mbs = FrameHeightInMbs;
        in.current_surface = cur->surface_index;
        in.structure = c.structure;
        in.mbaff = mbaff;
        in.reference = c.marking.nal_ref_idc;
        in.intra_only = intra_only;
        in.idr = c.marking.idr;
        in.status_number = ++status_number_;
        in.refs = c.refs.refs;
        in.ref_count = c.refs.count;
        in.config_bitstream_raw = 0;
        in.frame_num = c.frame_num;
        in.slice0_type = uint32_t(c.slice_records[0].slice_type);
        {
            // The references' marks are read while the host may return one of them.
            CriticalSectionLock lock(fm_lock_);
            in.current_poc[0] = cur->POC[1];
            in.current_poc[1] = cur->POC[2];
            FillPicParams(in, &c.pic_params);
        }
        static const BitstreamSlice kNoBitstream{};
        for (uint32_t i = 0; i < slices; ++i)
            FillSliceControlLong(c.slice_records[i], kNoBitstream, i, c.refs.positions, 0, &c.slice_control[i], true,
                                 mbaff);
        Dxva2MbPictureInput input;
        input.picture = &view;
        input.params = &c.pic_params;
        input.slice_control = c.slice_control.data();
        input.slices = slices;
        input.host = host;
        const Dxva2MbResult r = SubmitDxva2MbBuffers(decoder, input, c.dxva2_buffers, &c.dxva2_execute);
        if (r.outcome == Dxva2MbOutcome::kSubmit) {
            hr = AcceleratorCall([&] { return decoder->Execute(&c.dxva2_execute); });
            AcceleratorCall([&] { return decoder->EndFrame(nullptr); });
            c.submission = hr == S_OK ? Submission::kSent : Submission::kFailed;
            c.submit_hr = hr;
            return;
        }
        // Begun but not sent: the frame is ended without an Execute.
        AcceleratorCall([&] { return decoder->EndFrame(nullptr); });
        hr = r.hr != S_OK ? r.hr : E_FAIL;
    }
    c.submission = Submission::kFailed;
    c.submit_hr = hr;
}

void CH264DXVAPictureParaDecoder::ActOnSubmission(uint32_t k) {
    using Submission = PictureContext::Submission;
    PictureContext& c = contexts_[k];
    SurfaceRecord* cur = c.current;
    if (!cur) return;
    if (c.submission == Submission::kHidden) {
        CriticalSectionLock lock(fm_lock_);
        cur->flags |= kSurfNotShown;
    } else if (c.submission == Submission::kFailed) {
        // As a failed Execute: the host hears of it, the picture and, for a reference
        // picture, the references are hidden; the group's error protection starts.
        if (params_.callback) params_.callback(params_.callback_context, 4, nullptr);
        const bool dxva1 = (params_.mode & kAccelModeDxva1) != 0;
        HideFailedPicture(m_FrmMgr, fm_lock_, cur, c.DOC, c.marking.nal_ref_idc != 0, c.submit_hr,
                          dxva1 ? kDxva1ExecuteFailed : kDxva2ExecuteFailed,
                          dxva1 ? kDxva1DisableCrash : kDxva2DisableCrash);
        m_decoding_error = 1;
    }
}
