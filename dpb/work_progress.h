// The decoding work the workers of one decoder have done, and the watch every wait on
// another thread keeps: a wait gives up only on a stall, when neither what it waits for
// nor any worker of the decoder has moved for the wait's limit. A machine that is merely
// slow or overloaded makes waits longer, never makes them give up while work is done
// (a reference that waits on a picture still waiting on its own reference shows no
// progress of its own meanwhile; the worker at the head of that chain does).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Counters of the workers (one per decoding context, only its worker writes it).
constexpr int32_t kMaxWorkCounters = 32;
// Stall limits in milliseconds: of every wait with full quality, and of the calling
// thread's waits (free slot, analysis lead, drain) in every mode; the waits on reference
// pictures of the default mode give up after 2 s, as their 2000 polls of 1 ms did.
constexpr uint32_t kStallLimitMs = 10000;
constexpr uint32_t kReferenceStallLimitMs = 2000;

struct WorkProgress {
    struct alignas(64) Counter {
        std::atomic<uint32_t> steps{0};
    };
    Counter workers[kMaxWorkCounters];
    // The decoder's full-quality word (null: not set).
    const std::atomic<uint32_t>* full_quality = nullptr;
    // Test hook: microseconds every worker sleeps per macroblock (0: none), so that tests
    // can decode as on a slow machine.
    std::atomic<uint32_t> macroblock_delay_us{0};
    // Test hook: microseconds a worker sleeps after a picture's end before it frees the
    // picture's queue slot (0: none), the moment when a picture is complete but still
    // counts as being decoded.
    std::atomic<uint32_t> slot_release_delay_us{0};

    // Worker `index` has decoded one more macroblock or ended a picture.
    void Step(int32_t index) {
        std::atomic<uint32_t>& s = workers[index].steps;
        s.store(s.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    uint32_t Total() const {
        uint32_t t = 0;
        for (const Counter& c : workers) t += c.steps.load(std::memory_order_relaxed);
        return t;
    }
    uint32_t ReferenceStallMs() const {
        return full_quality && full_quality->load(std::memory_order_relaxed) ? kStallLimitMs
                                                                             : kReferenceStallLimitMs;
    }
};

class StallWatch {
public:
    // work may be null (a context outside a decoder): only the waited-for word counts.
    StallWatch(const WorkProgress* work, uint32_t limit_ms)
        : work_(work), limit_(std::chrono::milliseconds(limit_ms)), since_(std::chrono::steady_clock::now()) {
        work_seen_ = work_ ? work_->Total() : 0;
    }

    // own: the word the wait is for as it reads now. True once neither it nor the
    // workers' work has changed for the limit.
    bool Stalled(int64_t own) {
        const uint32_t work = work_ ? work_->Total() : 0;
        const auto now = std::chrono::steady_clock::now();
        if (!started_ || own != own_seen_ || work != work_seen_) {
            started_ = true;
            own_seen_ = own;
            work_seen_ = work;
            since_ = now;
            return false;
        }
        return now - since_ >= limit_;
    }

private:
    const WorkProgress* work_;
    std::chrono::steady_clock::duration limit_;
    std::chrono::steady_clock::time_point since_;
    uint32_t work_seen_ = 0;
    int64_t own_seen_ = 0;
    bool started_ = false;
};
