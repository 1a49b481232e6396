// A trace component that records what the library sends it, installed in the
// in-process server registry under the library's trace class id.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TraceLine {
    uint32_t level;
    std::string format;  // as passed
    std::string text;    // formatted with the arguments
};

struct RecordingTrace {
    uint32_t max_level = 5;  // answered at registration
    int objects_made = 0;
    int registers = 0;
    int closes = 0;
    int releases = 0;
    std::u16string module_name;
    std::vector<TraceLine> lines;
    std::vector<std::string> order;  // "register", "log", "close", "release"
    std::mutex lock;

    // Lines whose text equals text.
    int CountText(const std::string& text);
};

// Installs a fresh recorder answering max_level; Uninstall removes the server.
RecordingTrace& InstallRecordingTrace(uint32_t max_level);
void UninstallRecordingTrace();
