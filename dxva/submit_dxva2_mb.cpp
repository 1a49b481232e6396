// A host-macroblock picture's end with a DXVA2 accelerator: once the previous picture's
// Execute is done, the frame is begun, the five buffers obtained, filled from the host
// layer's tables and released, and the picture handed to the execute thread, which
// executes it and ends the frame while the workers go on with the next picture. Every
// picture with a decoded macroblock is sent; its flags only decide whether it is shown.
#include "common/trace_log.h"
#include "dxva/slice_para_decoder.h"
#include "dxva_mb/host_mb_layer.h"
#include "dxva_mb/host_mb_view.h"
#include "dxva_mb/mb_submit_dxva2.h"

namespace {

// The execute thread's token (the execute-done event) goes back on every path that does
// not hand the picture to the thread.
struct ExecuteToken {
    Event* done;
    ~ExecuteToken() {
        if (done) done->Set();
    }
};

}  // namespace

bool CH264DXVASliceParaDecoder::Dxva2Macroblocks() const {
    return !(params_.mode & kAccelModeDxva1) && (params_.mode & kAccelModeDxva2) && ConfigBitstreamRaw == 0;
}

IDirect3DSurface9* CH264DXVASliceParaDecoder::RenderTarget(const SurfaceRecord* r) const {
    return r->surface_index < 32 ? params_.render_targets[r->surface_index] : nullptr;
}

void CH264DXVASliceParaDecoder::AwaitDxva2Execute() {
    WaitForSingleObject(execute_done_.get(), kInfinite);
    PictureSubmission::Dxva2MbExecute& e = submit_.dxva2_mb;
    if (e.record && e.hr != S_OK) {
        ReportFailedExecute();
        FailedExecuteOf(e.record, e.doc, e.reference, e.hr, kDxva2ExecuteFailed, kDxva2DisableCrash);
    }
    e = {};
}

void CH264DXVASliceParaDecoder::ExecuteDxva2Macroblocks() {
    IDirectXVideoDecoder* decoder = params_.dxva2_decoder;
    if (!Dxva2Macroblocks() || !decoder || submit_.dxva2_execute.NumCompBuffers == 0) return;
    submit_.dxva2_mb.hr = AcceleratorCall([&] { return decoder->Execute(&submit_.dxva2_execute); });
    AcceleratorCall([&] { return decoder->EndFrame(nullptr); });
    submit_.dxva2_execute.NumCompBuffers = 0;
}

void CH264DXVASliceParaDecoder::SubmitDxva2Macroblocks() {
    SurfaceRecord* cur = picture_.current;
    const SliceContext& c = contexts_[submit_.context];
    AwaitDxva2Execute();
    ExecuteToken token{execute_done_.get()};
    const HostCallbackTable* host = reinterpret_cast<const HostCallbackTable*>(host_callbacks_);
    if (host->context) {
        const bool intra_only = submit_.slice_type_mask == kSliceMaskI;
        if (host->set_state) host->set_state(host->context, intra_only ? 1 : 0);
        if (intra_only && host->notify) host->notify(host->context);
    }
    // The slices as the accelerator is told them, and the layer's tables as the buffer
    // writers read them.
    const uint32_t slices = uint32_t(sets_[set_index_].slices.size());
    HostMbPicture view;
    bool ok = true;
    try {
        submit_.mb_slice_control.resize(slices);
        submit_.mb_slice_has_list0.assign(slices, 0);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    for (uint32_t i = 0; ok && i < slices && i < slice_records_.size(); ++i)
        submit_.mb_slice_has_list0[i] = slice_records_[i].slice_type == 0 || slice_records_[i].slice_type == 1;
    const HostMbLayer* layer = host_mb_.get();
    const bool tables = layer && layer->picture.current == cur;
    ok = ok && tables &&
         MakeHostMbPicture(*layer, (c.slice_flags & kSliceFlagMbaff) != 0, submit_.mb_slice_has_list0.data(), slices,
                           &submit_.mb_slice_numbers, &view);
    Dxva2MbLayout layout;
    if (!tables || (ok && MeasureDxva2MbPicture(view, &layout) == Dxva2MbMeasure::kNothingDecoded)) {
        // Nothing the accelerator could make the picture from.
        DropEndingPicture();
        TraceLog(4, "[HW] DOC=%d. Skipped: no macroblock of the picture was decoded.", cur->DOC);
        CommonPictureEnd();
        return;
    }
    IDirectXVideoDecoder* decoder = params_.dxva2_decoder;
    if (!ok || !decoder) {
        DropEndingPicture();
        TraceLog(3, "[HW] DOC=%d. Macroblock picture not sent: %s.", cur->DOC,
                 decoder ? "no memory for its description" : "no accelerator");
        CommonPictureEnd();
        return;
    }
    bool stopped = false;
    HRESULT hr = BeginDxva2Frame(
        decoder, RenderTarget(cur), nullptr, [] { return false; }, &stopped);
    if (hr == S_OK) {
        FillPicParams(&submit_.mb_params);
        FillSliceControl(submit_.mb_slice_control.data(), uint64_t(slices) * sizeof(DXVA_Slice_H264_Long));
        Dxva2MbPictureInput in;
        in.picture = &view;
        in.params = &submit_.mb_params;
        in.slice_control = submit_.mb_slice_control.data();
        in.slices = slices;
        in.host = host;
        const Dxva2MbResult r = SubmitDxva2MbBuffers(decoder, in, submit_.dxva2_buffers, &submit_.dxva2_execute);
        if (r.outcome == Dxva2MbOutcome::kSubmit) {
            submit_.dxva2_mb = {cur, c.nal_ref_idc != 0, cur->DOC, S_OK};
            token.done = nullptr;
            execute_request_->Set();
            CommonPictureEnd();
            return;
        }
        // Begun but not sent: the frame is ended without an Execute.
        AcceleratorCall([&] { return decoder->EndFrame(nullptr); });
        hr = r.hr != S_OK ? r.hr : E_FAIL;
    }
    ReportFailedExecute();
    FailedExecute(hr, kDxva2ExecuteFailed, kDxva2DisableCrash);
    CommonPictureEnd();
}
