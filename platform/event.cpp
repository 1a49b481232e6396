/*
 * Set and Reset change the flag under the inherited mutex; Set wakes waiters before releasing it.
 */
#include "platform/event.h"

Event::Event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {}

void Event::Set() {
    std::lock_guard<std::mutex> g(mutex_);
    set_ = true;
    WakeWaitersLocked();
}

void Event::Reset() {
    std::lock_guard<std::mutex> g(mutex_);
    set_ = false;
}
