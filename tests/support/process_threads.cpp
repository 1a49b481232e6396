/*
 * Counts the entries of /proc/self/task and polls until they match.
 */
#include "support/process_threads.h"

#include <chrono>
#include <filesystem>
#include <thread>

size_t ProcessThreads() {
    size_t n = 0;
    std::error_code ec;
    // With ec, a failed open yields an empty range instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) n += e.is_directory() ? 1 : 0;
    return n;
}

size_t ThreadsOnceSettled(size_t expected) {
    for (int i = 0; i < 200 && ProcessThreads() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ProcessThreads();
}
