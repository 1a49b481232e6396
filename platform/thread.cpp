/*
 * Runs the routine on a std::thread and, once it returns, stores its result and the signalled
 * state under one hold of the mutex, so waiters and GetExitCode see both together.
 */
#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

Thread::Thread(ThreadProc proc, void* argument, ThreadPriority priority) : priority_(priority) {
    thread_ = std::thread(&Thread::Run, this, proc, argument);
}

Thread::~Thread() {
    if (thread_.joinable()) thread_.join();
}

void Thread::Run(ThreadProc proc, void* argument) {
    uint32_t code = proc(argument);
    std::lock_guard<std::mutex> g(mutex_);
    exit_code_ = code;
    finished_ = true;
    WakeWaitersLocked();
}

bool Thread::GetExitCode(uint32_t* code) const {
    std::lock_guard<std::mutex> g(mutex_);
    // Until the routine has returned, *code keeps the caller's value.
    if (finished_ && code) *code = exit_code_;
    return finished_;
}

uint32_t CurrentThreadId() { return uint32_t(syscall(SYS_gettid)); }
