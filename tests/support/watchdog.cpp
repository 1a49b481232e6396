#include "support/watchdog.h"

#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog(std::string what, std::chrono::seconds bound)
    : what_(std::move(what)), bound_(bound), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    cv_.notify_one();
    thread_.join();
}

void Watchdog::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, bound_, [this] { return done_; })) {
        fprintf(stderr, "%s did not end within its bound (%lld s)\n", what_.c_str(), (long long)bound_.count());
        std::abort();
    }
}
