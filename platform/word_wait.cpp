#include "platform/word_wait.h"

#include <linux/futex.h>
#include <linux/time_types.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "the futex works on the atomic's own 32 bits");

namespace {

int32_t* Address(const std::atomic<int32_t>* word) {
    return const_cast<int32_t*>(reinterpret_cast<const int32_t*>(word));
}

}  // namespace

void WaitOnWord(const std::atomic<int32_t>* word, int32_t seen, uint32_t timeout_us) {
#if defined(SYS_futex_time64) && !defined(__x86_64__)
    // 32-bit processes: the call that takes 64-bit seconds, whatever time_t is here.
    __kernel_timespec t;
    t.tv_sec = timeout_us / 1000000;
    t.tv_nsec = int64_t(timeout_us % 1000000) * 1000;
    syscall(SYS_futex_time64, Address(word), FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
#else
    timespec t;
    t.tv_sec = time_t(timeout_us / 1000000);
    t.tv_nsec = long(timeout_us % 1000000) * 1000;
    syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
#endif
}

void WakeWord(const std::atomic<int32_t>* word) {
    syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
