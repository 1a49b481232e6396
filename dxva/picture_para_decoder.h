// CH264DXVAPictureParaDecoder: the accelerated decoder that decodes up to three
// pictures at once, one per worker, for accelerators that take macroblocks parsed on
// the host. This is its life cycle and its surface calls; its intake and decoding join
// with the host macroblock layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dxva/frame_manager.h"
#include "dxva/hwdec_api.h"
#include "dxva/surface_calls.h"
#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/thread.h"

class CH264DXVAPictureParaDecoder {
public:
    CH264DXVAPictureParaDecoder();
    virtual ~CH264DXVAPictureParaDecoder();
    CH264DXVAPictureParaDecoder(const CH264DXVAPictureParaDecoder&) = delete;
    CH264DXVAPictureParaDecoder& operator=(const CH264DXVAPictureParaDecoder&) = delete;

    int32_t Init(const AcceleratorInitParams* params);
    int32_t DecodeNalu(HwDecodeRecord* record);
    // The host's surface calls and the decode mode (dxva/surface_calls.h).
    SurfaceCallsOf surface_calls() { return {&m_FrmMgr, &fm_lock_, false, 8, 2, 8}; }
    int32_t SetHostCallbacks(const HostCallbackTable* table);
    int32_t SetFlushing(uint32_t on);

    FrameManager& frame_manager() { return m_FrmMgr; }

private:
    static constexpr uint32_t kWorkers = 3;
    void WorkerLoop(uint32_t worker);

    AcceleratorInitParams params_{};
    FrameManager m_FrmMgr{8};
    uintptr_t host_callbacks_[4] = {};
    std::atomic<uint32_t> flushing_{0};
    std::atomic<uint32_t> stop_{0};
    CriticalSection fm_lock_;
    CriticalSection dxva1_lock_;
    std::unique_ptr<Event> start_events_[kWorkers];
    std::unique_ptr<Event> submit_request_;
    std::unique_ptr<Thread> workers_[kWorkers];
    std::unique_ptr<Thread> submit_thread_;
    struct WorkerArg {
        CH264DXVAPictureParaDecoder* decoder;
        uint32_t worker;
    } worker_args_[kWorkers]{};
};
