/*
 * Runs take_ on a thread of its own: Wake and Stop set flags under the mutex, and Run waits for
 * them.
 */
#include "tools/picture_pump.h"

#include <utility>

PicturePump::PicturePump(std::function<void()> take) : take_(std::move(take)), thread_([this] { Run(); }) {}

PicturePump::~PicturePump() { Stop(); }

void PicturePump::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = true;
    }
    cv_.notify_one();
}

void PicturePump::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void PicturePump::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return wanted_ || stop_; });
        if (stop_) return;
        wanted_ = false;
        // Unlocked during take_, so Wake can come in meanwhile; it leaves wanted_ set and causes
        // one more round.
        lock.unlock();
        take_();
        lock.lock();
    }
}
