/*
 * Puts threads to sleep on a 32-bit atomic, and wakes them, through the raw futex system call.
 * Waiter and waker meet by the word's address. The changer stores the new value first and wakes
 * afterwards: the kernel compares the word with seen before it lets a thread sleep, so a change
 * made just before the wait is not missed. The operations are of the private kind, for threads of
 * one process.
 */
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

// op with a time-out: relative for FUTEX_WAIT, an absolute monotonic time for
// FUTEX_WAIT_BITSET.
void Futex(const std::atomic<int32_t>* word, int op, int32_t value, int64_t sec, int64_t nsec, uint32_t bits) {
#if defined(SYS_futex_time64) && !defined(__x86_64__)
    // 32-bit processes: the call that takes 64-bit seconds, whatever time_t is here.
    __kernel_timespec t;
    t.tv_sec = sec;
    t.tv_nsec = nsec;
    syscall(SYS_futex_time64, Address(word), op, value, &t, nullptr, bits);
#else
    timespec t;
    t.tv_sec = time_t(sec);
    t.tv_nsec = long(nsec);
    syscall(SYS_futex, Address(word), op, value, &t, nullptr, bits);
#endif
}

}  // namespace

void WaitOnWord(const std::atomic<int32_t>* word, int32_t seen, uint32_t timeout_us) {
    // 1,500,000 us splits into 1 s and 500,000,000 ns.
    Futex(word, FUTEX_WAIT_PRIVATE, seen, timeout_us / 1000000, int64_t(timeout_us % 1000000) * 1000, 0);
}

void WakeWord(const std::atomic<int32_t>* word) {
    syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void WaitOnWordBits(const std::atomic<int32_t>* word, int32_t seen, uint32_t bits, uint32_t timeout_us) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum can pass one second and must carry: at 5.9 s, 200,000 us more gives 1,100,000,000
    // ns, hence a deadline of 6 s and 100,000,000 ns.
    int64_t nsec = int64_t(now.tv_nsec) + int64_t(timeout_us % 1000000) * 1000;
    const int64_t sec = int64_t(now.tv_sec) + timeout_us / 1000000 + nsec / 1000000000;
    nsec %= 1000000000;
    Futex(word, FUTEX_WAIT_BITSET_PRIVATE, seen, sec, nsec, bits);
}

int32_t WakeWordBits(const std::atomic<int32_t>* word, uint32_t bits) {
    const long woken = syscall(SYS_futex, Address(word), FUTEX_WAKE_BITSET_PRIVATE, INT_MAX, nullptr, nullptr, bits);
    // A failed call returns -1, which is reported as no thread woken.
    return woken > 0 ? int32_t(woken) : 0;
}
