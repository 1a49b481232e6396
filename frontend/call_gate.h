// The gate that serialises host threads on one decoder object: decode calls, frame
// returns and the start of a flush enter as shared callers; configuration, reset and
// the end of a flush enter exclusively once no shared caller is inside. The thread
// raising the sequence-change callbacks is let in exclusively while its own decode
// call holds the one shared place, so the host may reconfigure from the callback.
#pragma once

#include <cstdint>

#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/waitable.h"

constexpr uint32_t kNoThread = 0xFFFFFFFFu;

class CallGate {
public:
    CallGate() : event_(false, false) {}

    // One attempt each: true when admitted.
    bool EnterCall();
    void LeaveCall();
    bool EnterExclusive();
    void LeaveExclusive();

    // Waits on the gate event without time-out until admitted as a shared caller.
    void WaitEnterCall();
    // Waits on the gate event until admitted exclusively, trying again every step_ms
    // (kInfinite: only when the event is set).
    void WaitEnterExclusive(uint32_t step_ms);

    // The thread raising the sequence-change callbacks, kNoThread when none.
    void SetCallbackThread(uint32_t thread_id);

    // For tests: the words the lock guards.
    int32_t call_count();
    uint32_t exclusive();

private:
    CriticalSection lock_;
    Event event_;  // auto-reset: set whenever the gate may admit a waiter
    int32_t call_count_ = 0;
    uint32_t exclusive_ = 0;
    uint32_t callback_thread_ = kNoThread;
};

// Holds a shared place for one scope.
class SharedCall {
public:
    explicit SharedCall(CallGate& gate) : gate_(gate) { gate_.WaitEnterCall(); }
    ~SharedCall() { gate_.LeaveCall(); }
    SharedCall(const SharedCall&) = delete;
    SharedCall& operator=(const SharedCall&) = delete;

private:
    CallGate& gate_;
};
