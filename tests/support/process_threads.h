// Counts of this process's threads, for the tests that promise no thread is left behind.
#pragma once

#include <cstddef>

// Threads of this process now (the kernel's task list).
size_t ProcessThreads();

// The count once it has come down to `expected`, or after 2 s: a joined thread is still
// listed for a moment after the join returns (the kernel wakes the joiner before it takes
// the finished thread off the list).
size_t ThreadsOnceSettled(size_t expected);
