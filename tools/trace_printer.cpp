/*
 * Registers a factory through which the library can make a TracePrinter. A log line is formatted,
 * trimmed, perhaps kept as the first problem and perhaps printed. What outlives the printers is in
 * g_state, so FirstLibraryProblem can still answer after they have been released.
 */
#include "tools/trace_printer.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/com_registry.h"
#include "platform/trace_component.h"

namespace {

constexpr uint32_t kProblemLevel = 3;

struct PrinterState {
    uint32_t print_level = 3;
    std::mutex lock;
    std::string first_problem;
};

PrinterState g_state;

class TracePrinter : public ITraceComponent {
public:
    int32_t QueryInterface(const QbGuid* iid, void** object) override {
        if (iid && *iid == kTraceComponentInterfaceId) {
            AddRef();
            *object = this;
            return kComOk;
        }
        *object = nullptr;
        return kComNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is copied because refs_ is gone after delete this.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    int32_t Register(const char16_t*, uint32_t* max_level) override {
        // Problems are wanted even when nothing is printed.
        *max_level = g_state.print_level > kProblemLevel ? g_state.print_level : kProblemLevel;
        return kComOk;
    }
    // Called from any of the library's threads.
    int32_t Log(uint32_t level, const char* format, va_list args) override {
        // vsnprintf cuts a longer line to 1023 characters and still ends it with a zero.
        char text[1024];
        vsnprintf(text, sizeof(text), format, args);
        std::string line = Trim(text);
        // Taken after the formatting, so threads wait for one another only while a line is kept
        // and printed.
        std::lock_guard<std::mutex> g(g_state.lock);
        // Keeping and printing are decided apart: at print level 0 a level 3 line is kept but not
        // shown.
        if (level <= kProblemLevel && g_state.first_problem.empty()) g_state.first_problem = line;
        if (level <= g_state.print_level) fprintf(stderr, "libQBH264Vid [%u]: %s\n", level, line.c_str());
        return kComOk;
    }
    int32_t Close() override { return kComOk; }

private:
    static std::string Trim(const char* s) {
        std::string t = s;
        const size_t a = t.find_first_not_of(" \r\n\t");
        const size_t b = t.find_last_not_of(" \r\n\t");
        // A line of nothing but white space becomes empty and so leaves first_problem free for a
        // later line.
        return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    }
    // Starts at 1 for the reference MakePrinter hands out, which is why it does not call AddRef.
    std::atomic<uint32_t> refs_{1};
};

int32_t MakePrinter(const QbGuid* iid, void** object) {
    if (!iid || !(*iid == kTraceComponentInterfaceId)) {
        *object = nullptr;
        return kComNoInterface;
    }
    *object = static_cast<ITraceComponent*>(new TracePrinter);
    return kComOk;
}

}  // namespace

void InstallTracePrinter(uint32_t print_level) {
    // Written without the lock, so this has to happen before any library thread can log.
    g_state.print_level = print_level;
    QbRegisterInprocServer(&kTraceComponentClassId, MakePrinter);
}

void UninstallTracePrinter() { QbRegisterInprocServer(&kTraceComponentClassId, nullptr); }

std::string FirstLibraryProblem() {
    std::lock_guard<std::mutex> g(g_state.lock);
    return g_state.first_problem;
}
