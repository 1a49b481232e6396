/*
 * Records trace traffic for tests. InstallRecordingTrace registers MakeComponent as the server for
 * the trace class; the components it makes hold only a reference count and write what they receive
 * to the one global recorder, under its lock.
 */
#include "support/recording_trace.h"

#include <cstdio>

#include "platform/trace_component.h"

namespace {

RecordingTrace* g_recorder = nullptr;

class RecordingComponent : public ITraceComponent {
public:
    int32_t QueryInterface(const QbGuid* iid, void** object) override {
        if (*iid == kTraceComponentInterfaceId) {
            AddRef();
            *object = this;
            return kComOk;
        }
        *object = nullptr;
        return kComNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    // The release is recorded before the count drops, and the lock is in the recorder, so it
    // outlives the component deleted here.
    uint32_t Release() override {
        {
            std::lock_guard<std::mutex> g(g_recorder->lock);
            ++g_recorder->releases;
            g_recorder->order.push_back("release");
        }
        uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    int32_t Register(const char16_t* name, uint32_t* max_level) override {
        std::lock_guard<std::mutex> g(g_recorder->lock);
        ++g_recorder->registers;
        g_recorder->order.push_back("register");
        g_recorder->module_name = name ? name : u"";
        *max_level = g_recorder->max_level;
        return 0;
    }
    int32_t Log(uint32_t level, const char* format, va_list args) override {
        char text[1024];
        // The arguments are valid only during this call, so the text is formatted now, cut to 1023
        // characters.
        vsnprintf(text, sizeof(text), format, args);
        std::lock_guard<std::mutex> g(g_recorder->lock);
        g_recorder->lines.push_back({level, format, text});
        g_recorder->order.push_back("log");
        return 0;
    }
    int32_t Close() override {
        std::lock_guard<std::mutex> g(g_recorder->lock);
        ++g_recorder->closes;
        g_recorder->order.push_back("close");
        return 0;
    }

private:
    // Starts at 1 for the reference MakeComponent hands out, which therefore makes no AddRef call.
    uint32_t refs_ = 1;
};

int32_t MakeComponent(const QbGuid* iid, void** object) {
    if (!(*iid == kTraceComponentInterfaceId)) {
        *object = nullptr;
        return kComNoInterface;
    }
    ++g_recorder->objects_made;
    *object = static_cast<ITraceComponent*>(new RecordingComponent);
    return kComOk;
}

}  // namespace

int RecordingTrace::CountText(const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (const TraceLine& l : lines) n += l.text == text;
    return n;
}

RecordingTrace& InstallRecordingTrace(uint32_t max_level) {
    // Ends the life of the previous recorder, so references from an earlier install must no longer
    // be used.
    delete g_recorder;
    g_recorder = new RecordingTrace;
    g_recorder->max_level = max_level;
    // Registered last, because components use g_recorder without a null check.
    QbRegisterInprocServer(&kTraceComponentClassId, MakeComponent);
    return *g_recorder;
}

// Keeps the recorder, so components still alive can log and tests can read the results.
void UninstallRecordingTrace() { QbRegisterInprocServer(&kTraceComponentClassId, nullptr); }
