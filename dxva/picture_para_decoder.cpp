#include "dxva/picture_para_decoder.h"

#include <cstring>

CH264DXVAPictureParaDecoder::CH264DXVAPictureParaDecoder() {
    for (uint32_t i = 0; i < kWorkers; ++i) start_events_[i] = std::make_unique<Event>(false, false);
    submit_request_ = std::make_unique<Event>(false, false);
    for (uint32_t i = 0; i < kWorkers; ++i) {
        worker_args_[i] = {this, i};
        workers_[i] = std::make_unique<Thread>(
            [](void* arg) -> uint32_t {
                auto* a = static_cast<WorkerArg*>(arg);
                a->decoder->WorkerLoop(a->worker);
                return 0;
            },
            &worker_args_[i]);
    }
    submit_thread_ = std::make_unique<Thread>(
        [](void* arg) -> uint32_t {
            auto* d = static_cast<CH264DXVAPictureParaDecoder*>(arg);
            while (!d->stop_.load()) WaitForSingleObject(d->submit_request_.get(), kInfinite);
            return 0;
        },
        this, kThreadPriorityAboveNormal);
}

CH264DXVAPictureParaDecoder::~CH264DXVAPictureParaDecoder() {
    stop_ = 1;
    for (auto& e : start_events_) e->Set();
    submit_request_->Set();
    for (auto& w : workers_) w.reset();  // joins
    submit_thread_.reset();
}

void CH264DXVAPictureParaDecoder::WorkerLoop(uint32_t worker) {
    // A worker decodes the picture it is given when its start event is set.
    while (!stop_.load()) WaitForSingleObject(start_events_[worker].get(), kInfinite);
}

int32_t CH264DXVAPictureParaDecoder::Init(const AcceleratorInitParams* params) {
    if (!params) return 1;
    params_ = *params;
    m_FrmMgr.SetSurfaceCount(int32_t(params->surface_count), 0);
    return 0;
}

int32_t CH264DXVAPictureParaDecoder::DecodeNalu(HwDecodeRecord* record) {
    if (record) record->picture_returned = record->result = 0;
    return 0;
}

int32_t CH264DXVAPictureParaDecoder::SetHostCallbacks(const HostCallbackTable* table) {
    std::memset(host_callbacks_, 0, sizeof(host_callbacks_));
    if (table) std::memcpy(host_callbacks_, table, sizeof(host_callbacks_));
    return 0;
}

int32_t CH264DXVAPictureParaDecoder::SetFlushing(uint32_t on) {
    flushing_ = on;
    return 0;
}
