// The processors the calling thread (and the threads it starts) may run on, for one
// scope: the decoder sizes its worker pool by them when it is made. Parallel test
// programs start at different processors.
#pragma once

#include <sched.h>

class ScopedProcessors {
public:
    explicit ScopedProcessors(int n);
    ~ScopedProcessors();
    ScopedProcessors(const ScopedProcessors&) = delete;
    ScopedProcessors& operator=(const ScopedProcessors&) = delete;

private:
    cpu_set_t saved_;
    bool ok_ = false;
};
