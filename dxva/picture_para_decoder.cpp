// Construction, configuration, threads and destruction of the picture-parallel decoder.
#include "dxva/picture_para_decoder.h"

#include <cstring>

#include "common/aligned_memory.h"
#include "dxva_mb/host_mb_layer.h"

uint32_t PictureWorkerEntry(void* arg) {
    auto* a = static_cast<CH264DXVAPictureParaDecoder::WorkerArg*>(arg);
    a->decoder->WorkerLoop(a->worker);
    return 0;
}

uint32_t PictureSubmitEntry(void* arg) {
    static_cast<CH264DXVAPictureParaDecoder*>(arg)->SubmitLoop();
    return 0;
}

CH264DXVAPictureParaDecoder::CH264DXVAPictureParaDecoder() {
    // Clears the pointers as well, so slice_group_id is null until a set brings its own map.
    std::memset(sps_, 0, sizeof(sps_));
    std::memset(pps_, 0, sizeof(pps_));
    // The events must exist before the threads start, since each thread waits on its event at
    // once.
    for (uint32_t i = 0; i < kWorkers; ++i) {
        start_events_[i] = std::make_unique<Event>(false, false);
        done_events_[i] = std::make_unique<Event>(false, false);
    }
    go_ = std::make_unique<Event>(false, false);
    idle_ = std::make_unique<Event>(false, false);
    for (uint32_t i = 0; i < kWorkers; ++i) {
        // The thread keeps this pointer, so the argument is a member that lives as long as the
        // decoder, filled in before the thread starts.
        worker_args_[i] = {this, i};
        workers_[i] = std::make_unique<Thread>(&PictureWorkerEntry, &worker_args_[i]);
    }
    submit_thread_ = std::make_unique<Thread>(&PictureSubmitEntry, this, kThreadPriorityAboveNormal);
}

CH264DXVAPictureParaDecoder::~CH264DXVAPictureParaDecoder() {
    // Pictures still queued are not decoded.
    stop_ = 1;
    for (auto& e : start_events_) e->Set();
    go_->Set();
    submit_thread_.reset();  // joins
    for (auto& w : workers_) w.reset();
    for (PpsRecord& p : pps_) {
        AlignedFree(p.slice_group_id);
        p.slice_group_id = nullptr;
    }
}

// Returns 1 for null parameters, kQbFail for an accelerator without surfaces and 0 on success; on
// failure nothing is changed.
int32_t CH264DXVAPictureParaDecoder::Init(const AcceleratorInitParams* params) {
    if (!params) return 1;
    // An accelerator without surfaces could never take a picture: every picture would wait.
    if ((params->mode & kAccelModeAny) && params->surface_count == 0) return kQbFail;
    params_ = *params;
    dxva1_.Configure(params->dxva1_accelerator, params->comp_buffer_info, params->comp_buffer_count, &stop_);
    m_FrmMgr.SetSurfaceCount(int32_t(params->surface_count), 0);
    return 0;
}

// Copies the table, so the host need not keep it; null removes the callbacks.
int32_t CH264DXVAPictureParaDecoder::SetHostCallbacks(const HostCallbackTable* table) {
    std::memset(host_callbacks_, 0, sizeof(host_callbacks_));
    if (table) std::memcpy(host_callbacks_, table, sizeof(host_callbacks_));
    return 0;
}

int32_t CH264DXVAPictureParaDecoder::SetFlushing(uint32_t on) {
    // Runs before the flag is cleared, so the queued pictures are finished while flushing_ still
    // has its old value.
    if (on == 0) FlushPictures();
    flushing_ = on;
    return 0;
}

// The queue slot is read through assignment_ after waking, so the assignment must be in place
// before the start event is set.
void CH264DXVAPictureParaDecoder::WorkerLoop(uint32_t worker) {
    for (;;) {
        WaitForSingleObject(start_events_[worker].get(), kInfinite);
        if (stop_.load()) return;
        DecodePicture(worker, queued_[assignment_[worker]]);
        done_events_[worker]->Set();
    }
}

// A single thread sends the whole group, which keeps submission in order. handed_over_ must be set
// before go_, and idle_ is signalled once per group, not per picture.
void CH264DXVAPictureParaDecoder::SubmitLoop() {
    for (;;) {
        WaitForSingleObject(go_.get(), kInfinite);
        if (stop_.load()) return;
        // The pictures handed over, in decode order.
        for (uint32_t k = 0; k < handed_over_; ++k) SubmitDxva2Picture(k);
        idle_->Set();
    }
}
