/*
 * Connects the process to a trace component and forwards levelled lines to it with their arguments
 * unformatted. TraceInit publishes the component and its maximum level in g_trace, the logging
 * calls read both, and TraceRelease withdraws them before closing the component.
 */
#include "common/trace_log.h"

#include <string>

#include "platform/module_path.h"
#include "platform/trace_component.h"

TraceState g_trace;

const void* GetModuleBaseProbe() { return reinterpret_cast<const void*>(&GetModuleBaseProbe); }

namespace {

// The library's file name as the component's wide string, at most 511 characters.
std::u16string ModuleNameWide() {
    std::string name = ModuleFileName(ModulePathOf(GetModuleBaseProbe()));
    std::u16string wide;
    // UTF-8 sequences of up to three bytes become one unit each: C3 A9 gives (3 << 6) | 0x29 =
    // 0xE9. Other bytes become '?', so a four-byte sequence gives four of them.
    for (size_t i = 0; i < name.size() && wide.size() < 511; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            wide.push_back(char16_t(c));
        } else if ((c & 0xE0) == 0xC0 && i + 1 < name.size()) {
            wide.push_back(char16_t(((c & 0x1F) << 6) | (name[i + 1] & 0x3F)));
            i += 1;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < name.size()) {
            wide.push_back(char16_t(((c & 0x0F) << 12) | ((name[i + 1] & 0x3F) << 6) |
                                    (name[i + 2] & 0x3F)));
            i += 2;
        } else {
            wide.push_back(u'?');
        }
    }
    return wide;
}

// Supplies the va_list that TraceLogWriteV needs, here empty, so text must hold no conversions.
void TraceLogFixed(uint32_t level, const char* text, ...) {
    va_list args;
    va_start(args, text);
    TraceLogWriteV(level, text, args);
    va_end(args);
}

}  // namespace

void TraceInit() {
    if (g_trace.init_done) return;
    CoInitialize(nullptr);
    void* object = nullptr;
    int32_t hr = CoCreateInstance(&kTraceComponentClassId, nullptr, kComInprocServer,
                                  &kTraceComponentInterfaceId, &object);
    if (hr != kComOk || !object) {
        g_trace.max_level.store(0);
        g_trace.object.store(nullptr);
        // Failure counts as done too: later calls return at once instead of retrying, until
        // TraceRelease clears the flag.
        g_trace.init_done = 1;
        return;
    }
    auto* component = static_cast<ITraceComponent*>(object);
    std::u16string name = ModuleNameWide();
    uint32_t max_level = 0;
    component->Register(name.c_str(), &max_level);
    // Published only after Register, so a thread that loads this pointer sees a registered
    // component.
    g_trace.object.store(component);
    g_trace.max_level.store(max_level);
    g_trace.init_done = 1;
}

void TraceRelease() {
    ITraceComponent* component = g_trace.object.load();
    if (g_trace.init_done && component) {
        // The level drops first, so new TraceLog lines above level 0 stop at the macro before the
        // component closes.
        g_trace.max_level.store(0);
        g_trace.object.store(nullptr);
        component->Close();
        component->Release();
    }
    g_trace.object.store(nullptr);
    g_trace.max_level.store(0);
    g_trace.init_done = 0;
}

void TraceLogWriteV(uint32_t level, const char* format, va_list args) {
    ITraceComponent* component = g_trace.object.load(std::memory_order_acquire);
    // Level 0 passes even a maximum of 0; without a component the null test drops it.
    if (!component || level > g_trace.max_level.load(std::memory_order_relaxed)) return;
    component->Log(level, format, args);
}

void TraceLogWrite(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceLogWriteV(level, format, args);
    va_end(args);
}

void TraceLogText(uint32_t level, const char* text) {
    if (level <= g_trace.max_level.load(std::memory_order_relaxed)) TraceLogFixed(level, text);
}
