// The decoder's worker pool: the worker threads, their start and done events and the
// words the calling thread and the workers exchange about them.
#pragma once

#include <atomic>
#include <cstdint>

#include "dpb/work_progress.h"
#include "platform/event.h"
#include "platform/thread.h"

class H264Decoder;

// The worker pool has one context per worker plus one for the calling thread, in a
// table of kMaxContexts entries.
constexpr int32_t kMaxContexts = 32;
constexpr int32_t kMaxWorkers = kMaxContexts - 1;

struct WorkerThreadArg {
    H264Decoder* decoder;
    int32_t index;
};

struct WorkerPool {
    WorkerThreadArg thread_args[kMaxContexts] = {};
    std::atomic<uint32_t> exit_flag{0};
    int32_t thread_count = 0;
    // One worker: the calling thread decodes each picture when it makes it ready, and no
    // thread is made (a picture would otherwise cross two threads on one processor).
    bool on_calling_thread = false;
    Thread* threads[kMaxContexts] = {};
    Event* StartEvent[kMaxContexts] = {};
    Event* DoneEvent[kMaxContexts] = {};
    std::atomic<uint32_t> worker_busy[kMaxContexts] = {};
    // Set by the calling thread with a worker's start event, cleared by the worker when
    // it wakes: the calling thread wakes one idle worker per ready picture, not all.
    std::atomic<uint32_t> wake_pending[kMaxContexts] = {};
    // When each worker last went idle (idle_clock's count then): the most recent one is
    // woken first, its caches and processor being the warmest.
    std::atomic<uint32_t> idle_stamp[kMaxContexts] = {};
    std::atomic<uint32_t> idle_clock{0};
    // Drains given up on: set when the workers stalled.
    std::atomic<uint32_t> stalled_workers{0};
    // Work the workers have done, for the waits' stall watch.
    WorkProgress work_progress;
};
