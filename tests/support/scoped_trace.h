// Connects this test program's trace log to a recording component for one scope, so
// a test can check the lines that code under test writes with TraceLog.
#pragma once

#include "common/trace_log.h"
#include "support/recording_trace.h"

class ScopedTrace {
public:
    explicit ScopedTrace(uint32_t max_level = 5) : rec_(InstallRecordingTrace(max_level)) {
        TraceRelease();
        TraceInit();
    }
    ~ScopedTrace() {
        TraceRelease();
        UninstallRecordingTrace();
    }
    RecordingTrace& rec() { return rec_; }

private:
    RecordingTrace& rec_;
};
