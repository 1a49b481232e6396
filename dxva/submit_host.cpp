// A picture's end with a host-callback accelerator: the host's decoder is created at the
// first picture (again at the next one when that fails), then each picture goes to it
// with its description and bitstream.
#include "common/trace_log.h"
#include "dxva/host_accel_picture.h"
#include "dxva/slice_para_decoder.h"

namespace {

constexpr uint32_t kVdpH264High = 8;

}  // namespace

void CH264DXVASliceParaDecoder::SubmitPicture_HostAccel() {
    SurfaceRecord* cur = picture_.current;
    const SliceContext& c = contexts_[submit_.context];
    const HostAccelCallbacks& host = *reinterpret_cast<const HostAccelCallbacks*>(host_accel_);
    void* context = params_.callback_context;
    bool send = !m_bFlushing.load();
    if (send && ErrorProtection()) {
        DropEndingPicture();
        TraceLog(4, "[HW] DOC=%d. Skipped: DXVA1 error protection.", cur->DOC);
        send = false;
    } else if (send && (c.slice_flags & kSliceFlagSliceGroups)) {
        DropEndingPicture();
        TraceLog(4, "[HW] DOC=%d. Skipped: FEATURE_FMO.", cur->DOC);
        send = false;
    }
    if (send && !submit_.host_target && host.create) {
        uintptr_t target = 0;
        const uint32_t refs = active_sps_ ? active_sps_->num_ref_frames : 0;
        const int32_t r = AcceleratorCall(
            [&] { return host.create(context, host.device, kVdpH264High, host.width, host.height, refs, &target); });
        submit_.host_target = r == 0 ? target : 0;
    }
    if (send && submit_.host_target && host.render) {
        const BitstreamPictureSet& set = sets_[set_index_];
        submit_.host_bitstream = {0, set.data, set.fill};
        HostPictureInput in;
        in.picture = PictureParameters();
        in.slice_count = uint32_t(set.slices.size());
        in.qmatrix = &staged_qmatrix_;
        in.surface_handles = host.surface_handles;
        in.handle_count = uint32_t(host.surface_count);
        {
            // The references' marks are read while the host may return one of them.
            CriticalSectionLock lock(fm_lock_);
            FillHostAccelPicture(in, &submit_.host_picture);
        }
        const uint32_t handle = host.surface_handles && cur->surface_index < in.handle_count
                                    ? host.surface_handles[cur->surface_index]
                                    : 0xFFFFFFFFu;
        AcceleratorCall([&] {
            return host.render(context, submit_.host_target, handle, &submit_.host_picture, 1, &submit_.host_bitstream);
        });
    }
    CommonPictureEnd();
}
