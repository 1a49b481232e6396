// Runs the host program qbh264dec of this build as a user runs it.
#pragma once

#include <string>

struct HostRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;  // standard output
};

// args: the command line after the program name (shell words); standard error is dropped.
HostRun RunHost(const std::string& args);
