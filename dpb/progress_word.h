// A picture's progress word (PictureRecord::decoded_mb_rows) as workers publish it and
// wait on it: a waiting worker sleeps at most 1 ms per poll and is woken as soon as the
// word changes, so it does not lose the rest of the millisecond behind its reference.
#pragma once

#include <atomic>
#include <cstdint>

#include "dpb/picture_record.h"
#include "platform/word_wait.h"

// The longest sleep of one poll.
constexpr uint32_t kProgressPollMicroseconds = 1000;

// Stores value as p's progress (release order: the samples it promises come first) and
// wakes the workers sleeping on it. An unchanged value is not stored again: the word
// shares its cache line with fields that readers of the picture load all the time, and
// a store per macroblock would take that line from every one of them.
inline void PublishProgress(PictureRecord* p, int32_t value) {
    if (p->decoded_mb_rows.load(std::memory_order_relaxed) == value) return;
    p->decoded_mb_rows.store(value, std::memory_order_release);
    // Against the waiter's registration: either this load sees the waiter or the
    // waiter's read after registering sees the new value.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (p->progress_waiters.load(std::memory_order_relaxed) != 0) WakeWord(&p->decoded_mb_rows);
}

// A worker waiting on p's progress, registered for the object's lifetime.
class ProgressWaiter {
public:
    explicit ProgressWaiter(const PictureRecord* p) : p_(p) {
        p_->progress_waiters.fetch_add(1, std::memory_order_seq_cst);
    }
    ~ProgressWaiter() { p_->progress_waiters.fetch_sub(1, std::memory_order_relaxed); }
    ProgressWaiter(const ProgressWaiter&) = delete;
    ProgressWaiter& operator=(const ProgressWaiter&) = delete;

    // The progress as the registered waiter first sees it.
    int32_t First() const { return p_->decoded_mb_rows.load(std::memory_order_seq_cst); }
    // One poll's sleep: up to 1 ms, shorter once the word holds anything but seen.
    void Sleep(int32_t seen) const { WaitOnWord(&p_->decoded_mb_rows, seen, kProgressPollMicroseconds); }

private:
    const PictureRecord* p_;
};
