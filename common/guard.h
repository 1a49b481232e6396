// Guards around calls into the decoders and their parts: an exception thrown inside is caught, one
// crash line is logged at level 2, and the operation goes on. Memory faults are not
// caught; the code must not make them.
#pragma once

#include "common/trace_log.h"

// Runs body(); false after a caught exception (crash_line already logged).
template <typename Body>
bool Guarded(const char* crash_line, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        TraceLogText(2, crash_line);
        return false;
    }
}
