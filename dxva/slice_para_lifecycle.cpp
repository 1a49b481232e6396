// Construction, configuration, threads and destruction of the slice-parallel decoder,
// and the surface calls the host makes through the front end.
#include <cstring>

#include "common/aligned_memory.h"
#include "common/guard.h"
#include "common/trace_log.h"
#include "dxva/adapter_probe.h"
#include "dxva/slice_para_decoder.h"
#include "platform/display_adapters.h"
#include "platform/dxva1_accelerator.h"
#include "platform/dxva2_config.h"

// The table is copied into host_accel_ as raw pointer-sized words, tested by word index in Init
// and read back through a cast in the destructor. A member added to the struct would shift those
// indices, so its size is pinned at 11 words.
static_assert(sizeof(HostAccelCallbacks) == 11 * sizeof(uintptr_t));
static_assert(sizeof(HostCallbackTable) == 5 * sizeof(uintptr_t));

uint32_t SliceWorkerEntry(void* arg) {
    auto* a = static_cast<CH264DXVASliceParaDecoder::WorkerArg*>(arg);
    a->decoder->WorkerLoop(a->worker);
    return 0;
}

// The frame manager is handed the addresses of the two-view settings, not their values. Zeroed
// parameter-set tables make every slot invalid and every slice_group_id null, so slices naming an
// unsent set are refused and the destructor can free all slots alike. The threads start last
// because they use these members at once.
CH264DXVASliceParaDecoder::CH264DXVASliceParaDecoder() {
    m_FrmMgr.SetOwner({&mvc_output_, &mvc_.num_views});
    mvc_.num_views = 1;
    std::memset(sps_, 0, sizeof(sps_));
    std::memset(pps_, 0, sizeof(pps_));
    StartThreads();
}

CH264DXVASliceParaDecoder::~CH264DXVASliceParaDecoder() {
    // The threads must be joined before anything below is released: the workers read the queue's
    // buffers and the parameter sets until they return.
    StopThreads();
    // The decoder the host-callback accelerator made for this stream goes back to it.
    const auto& host = *reinterpret_cast<const HostAccelCallbacks*>(host_accel_);
    if ((params_.mode & kAccelModeHostCallbacks) && submit_.host_target && host.destroy)
        host.destroy(params_.callback_context, submit_.host_target);
    submit_.host_target = 0;
    for (PpsRecord& p : pps_) {
        AlignedFree(p.slice_group_id);
        p.slice_group_id = nullptr;
    }
    ConfigBitstreamRaw = 0;
    queue_.FreeAll();
    sets_[0].Free();
    sets_[1].Free();
}

// Returns 1 for a null argument and kQbFail for unusable parameters. The host table is checked
// before params_ is stored, and the bitstream configuration is settled last, because its source
// depends on the accelerator mode.
int32_t CH264DXVASliceParaDecoder::Init(const AcceleratorInitParams* params) {
    if (!params) return 1;
    if (params->mode & kAccelModeHostCallbacks) {
        if (!params->host_accel || !params->callback_context) return kQbFail;
        std::memcpy(host_accel_, params->host_accel, sizeof(host_accel_));
        // These entries must be present, while others, such as destroy, are tested where they are
        // called.
        for (int w : {4, 5, 6, 9, 10})
            if (!host_accel_[w]) return kQbFail;
        if (uint32_t(host_accel_[1]) < 5) return kQbFail;
    }
    // An accelerator without surfaces could never take a picture: every picture would wait.
    if ((params->mode & kAccelModeAny) && params->surface_count == 0) return kQbFail;
    params_ = *params;
    submit_.dxva1.Configure(params->dxva1_accelerator, params->comp_buffer_info, params->comp_buffer_count, &stop_);
    m_FrmMgr.SetSurfaceCount(int32_t(params->surface_count), params->first_surface);
    uint32_t raw = 0;
    if (params->mode & kAccelModeDxva2) {
        raw = params->dxva2_config ? params->dxva2_config->ConfigBitstreamRaw : 0;
    } else if (params->mode & kAccelModeDxva1) {
        raw = params->dxva1_config ? params->dxva1_config->bConfigBitstreamRaw : 0;
    } else if (params->mode & kAccelModeHostCallbacks) {
        // With host callbacks no configuration structure is read: the raw mode is fixed at 2 and
        // the adapter is not probed.
        ConfigBitstreamRaw = 2;
        amd_adapter_ = 0;
        return 0;
    } else {
        return 0;
    }
    if (raw == 0) return 0;
    ConfigBitstreamRaw = raw;
    amd_adapter_ = AmdPrimaryAdapter(EnumerateDisplayAdapters());
    return 0;
}

void CH264DXVASliceParaDecoder::StartThreads() {
    // With -1 the first frame gets DOC (-1 + 4) & ~3 = 0, the value CheckNewSlice takes as the
    // start of the stream.
    DOC = -1;
    m_ErrorInBitstreamDecoding = error_protection_ = 0;
    prev_new_frame_num_ = 0;
    m_gop_error = 0;
    stop_ = 0;
    prev_dropped_ = 0;
    // The semaphore only wakes workers: a count above the queued slices costs one empty
    // look at the queue, so its maximum is no limit on the slices of a picture.
    slice_semaphore_ = std::make_unique<Semaphore>(0, 0x3FFFFFFF);
    slice_done_ = std::make_unique<Event>(false, false);
    execute_done_ = std::make_unique<Event>(false, true);
    execute_request_ = std::make_unique<Event>(false, false);
    busy_[0] = busy_[1] = 0;
    // No frame_num is negative, so the first picture cannot pass for the second field of an
    // earlier one.
    prev_frame_num_ = -1000;
    prev_structure_ = 0;
    complete_frame_ = 1;
    queue_.write_index = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        // The thread receives a pointer to this entry, so it lives in the object and not on the
        // stack.
        worker_args_[i] = {this, i};
        workers_[i] = std::make_unique<Thread>(&SliceWorkerEntry, &worker_args_[i], kThreadPriorityAboveNormal);
    }
    execute_thread_ = std::make_unique<Thread>(
        [](void* arg) -> uint32_t {
            auto* d = static_cast<CH264DXVASliceParaDecoder*>(arg);
            for (;;) {
                WaitForSingleObject(d->execute_request_.get(), kInfinite);
                d->ExecuteDxva2Macroblocks();
                d->execute_done_->Set();
                // stop_ is tested after the work, so the request StopThreads sets leads to one
                // more ExecuteDxva2Macroblocks call before the thread returns.
                if (d->stop_.load()) return 0;
            }
        },
        this);
}

// Ends the open picture while the workers can still finish it. stop_ is set before the wake-ups: a
// worker woken earlier would see 0, go back to sleep and never be joined. Two counts are released,
// one per worker.
void CH264DXVASliceParaDecoder::StopThreads() {
    WaitUntilIdle();
    stop_ = 1;
    slice_semaphore_->Release(2);
    execute_request_->Set();
    workers_[0].reset();  // joins
    workers_[1].reset();
    execute_thread_.reset();
}

// A null table removes all callbacks; a given one is copied, so the caller need not keep it.
int32_t CH264DXVASliceParaDecoder::SetHostCallbacks(const HostCallbackTable* table) {
    std::memset(host_callbacks_, 0, sizeof(host_callbacks_));
    if (table) std::memcpy(host_callbacks_, table, sizeof(host_callbacks_));
    return 0;
}

int32_t CH264DXVASliceParaDecoder::SetFlushing(uint32_t on) {
    if (on == 0) {
        // Leaving the flush raises the flag first, so that a worker still waiting for a surface
        // gives up and WaitUntilIdle can return. Only then is the flag cleared.
        m_bFlushing = 1;
        WaitUntilIdle();
    }
    m_bFlushing = on;
    return 0;
}

int32_t CH264DXVASliceParaDecoder::SetSkipFlag() {
    // CheckNewSlice drops new frames that are not intra until an intra one clears this flag. With
    // a raw bitstream configuration it clears the flag at once.
    skip_until_intra_ = 1;
    return 0;
}

int32_t CH264DXVASliceParaDecoder::ResetFrameManager() {
    CriticalSectionLock lock(fm_lock_);
    return m_FrmMgr.UnmarkAllReferences();
}
