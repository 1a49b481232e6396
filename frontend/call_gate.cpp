#include "frontend/call_gate.h"

#include "platform/thread.h"

bool CallGate::EnterCall() {
    CriticalSectionLock g(lock_);
    if (exclusive_) return false;
    ++call_count_;
    return true;
}

void CallGate::LeaveCall() {
    CriticalSectionLock g(lock_);
    if (--call_count_ == 0) event_.Set();
}

bool CallGate::EnterExclusive() {
    CriticalSectionLock g(lock_);
    if (call_count_ == 0 && exclusive_ == 0) {
        exclusive_ = 1;
        return true;
    }
    // The thread's own decode call is the one shared caller inside.
    if (callback_thread_ != kNoThread && callback_thread_ == CurrentThreadId() && call_count_ == 1) {
        exclusive_ = 1;
        return true;
    }
    return false;
}

void CallGate::LeaveExclusive() {
    CriticalSectionLock g(lock_);
    exclusive_ = 0;
    event_.Set();
}

void CallGate::WaitEnterCall() {
    bool waited = false;
    while (!EnterCall()) {
        WaitForSingleObject(&event_, kInfinite);
        waited = true;
    }
    // The auto-reset event woke this caller alone; shared callers may run side by
    // side, so hand the wake on to the next waiter.
    if (waited) event_.Set();
}

void CallGate::WaitEnterExclusive(uint32_t step_ms) {
    while (!EnterExclusive()) WaitForSingleObject(&event_, step_ms);
}

void CallGate::SetCallbackThread(uint32_t thread_id) {
    CriticalSectionLock g(lock_);
    callback_thread_ = thread_id;
}

int32_t CallGate::call_count() {
    CriticalSectionLock g(lock_);
    return call_count_;
}

uint32_t CallGate::exclusive() {
    CriticalSectionLock g(lock_);
    return exclusive_;
}
