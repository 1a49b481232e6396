/*
 * Clamps the starting count, then adds releases under the mutex and wakes waiters.
 */
#include "platform/semaphore.h"

Semaphore::Semaphore(int32_t initial_count, int32_t maximum_count)
    : count_(initial_count < 0 ? 0 : initial_count), maximum_(maximum_count) {
    if (count_ > maximum_) count_ = maximum_;
}

bool Semaphore::Release(int32_t release_count, int32_t* previous) {
    std::lock_guard<std::mutex> g(mutex_);
    if (previous) *previous = count_;
    // Subtracting from the maximum avoids the overflow that adding first could cause.
    if (release_count <= 0 || release_count > maximum_ - count_) return false;
    count_ += release_count;
    WakeWaitersLocked();
    return true;
}
