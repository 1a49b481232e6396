// The decoder's worker pool: the worker threads, their start and done events and the
// words the calling thread and the workers exchange about them.
#pragma once

#include <atomic>
#include <cstdint>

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
    Thread* threads[kMaxContexts] = {};
    Event* StartEvent[kMaxContexts] = {};
    Event* DoneEvent[kMaxContexts] = {};
    std::atomic<uint32_t> worker_busy[kMaxContexts] = {};
    // Drains given up on: set when a worker did not finish within the bound.
    std::atomic<uint32_t> stalled_workers{0};
};
