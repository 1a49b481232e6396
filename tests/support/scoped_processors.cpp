/*
 * Narrows the calling thread's affinity to at most n of the processors it already had, and
 * restores the saved mask at scope end.
 */
#include "support/scoped_processors.h"

#include <unistd.h>

#include <vector>

ScopedProcessors::ScopedProcessors(int n) {
    ok_ = sched_getaffinity(0, sizeof(saved_), &saved_) == 0;
    if (!ok_) return;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved_)) cpus.push_back(c);
    if (cpus.empty()) return;
    cpu_set_t keep;
    CPU_ZERO(&keep);
    // With 4 processors, process id 1003 and n 2, this keeps cpus[3] and cpus[0].
    const size_t first = size_t(getpid()) % cpus.size();
    for (int i = 0; i < n && i < int(cpus.size()); ++i) CPU_SET(cpus[(first + size_t(i)) % cpus.size()], &keep);
    sched_setaffinity(0, sizeof(keep), &keep);
}

ScopedProcessors::~ScopedProcessors() {
    if (ok_) sched_setaffinity(0, sizeof(saved_), &saved_);
}
