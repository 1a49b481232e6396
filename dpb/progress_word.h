// A picture's progress word (PictureRecord::decoded_mb_rows) as workers publish it and
// wait on it: a waiting worker sleeps at most 1 ms per poll and is woken as soon as the
// word reaches the value it waits for, so it does not lose the rest of the millisecond
// behind its reference, nor wakes for rows that do not let it go on.
#pragma once

#include <atomic>
#include <cstdint>

#include "dpb/picture_record.h"
#include "platform/word_wait.h"

// The longest sleep of one poll.
constexpr uint32_t kProgressPollMicroseconds = 1000;

// A waiter for progress value v sleeps on bit v % 32 of the word's wake bits; a
// publication wakes the bits of every value it passes (all of them for a jump of 32 or
// more, the completion among them).
inline uint32_t ProgressBit(int32_t value) { return 1u << (uint32_t(value) & 31u); }
inline uint32_t PassedProgressBits(int32_t before, int32_t value) {
    if (value <= before || int64_t(value) - before >= 32) return ~0u;
    const uint32_t run = (1u << uint32_t(value - before)) - 1u;
    const uint32_t first = uint32_t(before + 1) & 31u;
    return first ? (run << first) | (run >> (32u - first)) : run;
}

// Stores value as p's progress (release order: the samples it promises come first) and
// wakes the workers sleeping on it. An unchanged value is not stored again: the word
// shares its cache line with fields that readers of the picture load all the time, and
// a store per macroblock would take that line from every one of them.
inline void PublishProgress(PictureRecord* p, int32_t value) {
    if (p->decoded_mb_rows.load(std::memory_order_relaxed) == value) return;
    // The value replaced, whoever stored it (a frame's word is published by the workers of
    // both its fields): the wake covers every value from there.
    const int32_t before = p->decoded_mb_rows.exchange(value, std::memory_order_release);
    // Against the waiter's registration: either this load sees the waiter or the
    // waiter's read after registering sees the new value.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (p->progress_waiters.load(std::memory_order_relaxed) != 0)
        WakeWordBits(&p->decoded_mb_rows, PassedProgressBits(before, value));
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
    // One poll's sleep: up to 1 ms, shorter when the word no longer holds seen as the
    // sleep begins, or once a publication reaches `wanted` (or passes it).
    void Sleep(int32_t seen, int32_t wanted) const {
        WaitOnWordBits(&p_->decoded_mb_rows, seen, ProgressBit(wanted), kProgressPollMicroseconds);
    }

private:
    const PictureRecord* p_;
};
