// The host program (tools/qbh264dec) of this build, run as a user runs it.
#pragma once

#include <string>

struct HostRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;  // its standard output
};

// Runs the program with the arguments (a shell word list); standard error is dropped.
HostRun RunHost(const std::string& args);
