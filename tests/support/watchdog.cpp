#include "support/watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The bounds are set for plain builds; under a sanitizer the same work runs several times
// slower (ThreadSanitizer up to ten times on a busy machine), and a bound is there to catch
// a hang, not a slow run.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerScale = 5;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int kSanitizerScale = 5;
#else
constexpr int kSanitizerScale = 1;
#endif
#else
constexpr int kSanitizerScale = 1;
#endif

}  // namespace

Watchdog::Watchdog(std::string what, std::chrono::seconds bound)
    : what_(std::move(what)), bound_(bound * kSanitizerScale), thread_([this] { Watch(); }) {}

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
