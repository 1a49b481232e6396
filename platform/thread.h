// Threads. A Thread is waitable: it becomes signalled when its routine returns.
#pragma once

#include <thread>

#include "platform/waitable.h"

using ThreadProc = uint32_t (*)(void* argument);

enum ThreadPriority : int32_t {
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
};

class Thread : public WaitableObject {
public:
    // Starts proc(argument) at once.
    Thread(ThreadProc proc, void* argument, ThreadPriority priority = kThreadPriorityNormal);
    // Joins the thread: its owner stops it first.
    ~Thread() override;

    // The routine's result once it has returned.
    bool GetExitCode(uint32_t* code) const;
    ThreadPriority priority() const { return priority_; }

protected:
    bool IsSignalledLocked() const override { return finished_; }
    void ConsumeLocked() override {}

private:
    void Run(ThreadProc proc, void* argument);

    bool finished_ = false;
    uint32_t exit_code_ = 0;
    // Priorities are kept as asked; the process runs every thread at its own priority.
    ThreadPriority priority_;
    std::thread thread_;
};

// Id of the calling thread (never 0xFFFFFFFF, which stands for "no thread").
uint32_t CurrentThreadId();
