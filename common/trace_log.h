// Levelled, printf-style diagnostic lines, passed to the trace component unformatted.
// Levels: 2 crash reports and faults that stop a picture, 3 stream errors,
// 4 information, 5 per-slice and per-picture detail.
//
//   TraceLog(3, "[SW] bad slice, DOC=%d", doc);
//
// A line whose level is above the component's maximum costs one comparison: TraceLog
// is a macro that tests the level before any call is made. Without a component the
// maximum is 0 and nothing is passed on.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

class ITraceComponent;

// Process-wide trace state: set by TraceInit at module load, cleared by TraceRelease.
struct TraceState {
    std::atomic<uint32_t> max_level{0};
    std::atomic<ITraceComponent*> object{nullptr};
    uint32_t init_done = 0;
};
extern TraceState g_trace;

// Connects to the trace component (once; again only after TraceRelease).
void TraceInit();
// Closes and releases the component.
void TraceRelease();

// Passes one line on; TraceLog has already compared the level.
void TraceLogWrite(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TraceLogWriteV(uint32_t level, const char* format, va_list args);
// A fixed line (a crash report) given as its own format, without arguments.
void TraceLogText(uint32_t level, const char* text);

#define TraceLog(level, ...)                                                      \
    do {                                                                          \
        if (uint32_t(level) <= g_trace.max_level.load(std::memory_order_relaxed)) \
            TraceLogWrite(uint32_t(level), __VA_ARGS__);                          \
    } while (0)

// An address inside the library, by which its module (file) is found.
const void* GetModuleBaseProbe();
