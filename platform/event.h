// Auto-reset and manual-reset events.
#pragma once

#include "platform/waitable.h"

class Event : public WaitableObject {
public:
    // An auto-reset event lets one waiter through per Set and resets itself.
    Event(bool manual_reset, bool initially_set);
    void Set();
    void Reset();

protected:
    bool IsSignalledLocked() const override { return set_; }
    void ConsumeLocked() override {
        if (!manual_reset_) set_ = false;
    }

private:
    const bool manual_reset_;
    bool set_;
};
