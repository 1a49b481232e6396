// Objects a thread can wait on (events, semaphores, threads) and the waits on one or
// several of them, with time-outs in milliseconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;  // + index of the object that ended the wait
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

struct WaitLink;

class WaitableObject {
public:
    WaitableObject() = default;
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;
    virtual ~WaitableObject() = default;

protected:
    // Called with mutex_ held: whether a wait would be satisfied now, and taking it
    // (an auto-reset event resets, a semaphore counts down).
    virtual bool IsSignalledLocked() const = 0;
    virtual void ConsumeLocked() = 0;
    // Called with mutex_ held after the state changed: wakes every waiter.
    void WakeWaitersLocked();

    mutable std::mutex mutex_;

private:
    friend uint32_t WaitForMultipleObjects(uint32_t, WaitableObject* const*, bool, uint32_t);
    WaitLink* waiters_ = nullptr;  // threads waiting on this object
};

// kWaitObject0 when the object was signalled (and taken), kWaitTimeout otherwise.
uint32_t WaitForSingleObject(WaitableObject* object, uint32_t timeout_ms);

// wait_all false: kWaitObject0 + the lowest index of a signalled object, which alone is
// taken. wait_all true: kWaitObject0 once every object is signalled at the same time,
// all of them taken together. kWaitTimeout when the time runs out; kWaitFailed for no
// objects or more than 64.
uint32_t WaitForMultipleObjects(uint32_t count, WaitableObject* const* objects, bool wait_all,
                                uint32_t timeout_ms);
