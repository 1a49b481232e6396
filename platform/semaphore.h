// Counting semaphore with a maximum count.
#pragma once

#include "platform/waitable.h"

class Semaphore : public WaitableObject {
public:
    Semaphore(int32_t initial_count, int32_t maximum_count);
    // Adds release_count; refused (false, count unchanged) when the count would pass
    // the maximum or release_count is not positive. *previous gets the count before.
    bool Release(int32_t release_count, int32_t* previous = nullptr);

protected:
    bool IsSignalledLocked() const override { return count_ > 0; }
    void ConsumeLocked() override { --count_; }

private:
    int32_t count_;
    const int32_t maximum_;
};
