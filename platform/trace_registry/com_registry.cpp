/*
 * Keeps a mutex-guarded table of class ids and their factories, and creates objects by looking up
 * an id and calling the factory found. Registration adds, replaces or, with a null factory,
 * removes an entry, so an id occurs at most once.
 */
#include "platform/com_registry.h"

#include <mutex>

namespace {

struct Server {
    QbGuid class_id;
    InprocServerFactory factory;
};

// The registry is this library's whole state: a few servers at most.
constexpr int kMaxServers = 16;
std::mutex g_lock;
Server g_servers[kMaxServers];
int g_count = 0;

}  // namespace

extern "C" int32_t QbRegisterInprocServer(const QbGuid* class_id, InprocServerFactory factory) {
    if (!class_id) return kComPointer;
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < g_count; ++i) {
        if (g_servers[i].class_id == *class_id) {
            if (factory) {
                g_servers[i].factory = factory;
            } else {
                // The last entry fills the gap, so order is not kept: removing index 0 of three
                // moves entry 2 there and leaves two.
                g_servers[i] = g_servers[--g_count];
            }
            return kComOk;
        }
    }
    // Removing an id that is not registered counts as success.
    if (!factory) return kComOk;
    if (g_count == kMaxServers) return int32_t(0x8007000Eu);  // E_OUTOFMEMORY
    g_servers[g_count++] = {*class_id, factory};
    return kComOk;
}

extern "C" int32_t CoInitialize(void*) { return kComOk; }

extern "C" int32_t CoCreateInstance(const QbGuid* class_id, void* outer, uint32_t context,
                                    const QbGuid* iid, void** object) {
    if (!object) return kComPointer;
    *object = nullptr;
    if (!class_id || !iid) return kComPointer;
    if (outer) return int32_t(0x80040110u);  // CLASS_E_NOAGGREGATION
    if (!(context & kComInprocServer)) return kComClassNotRegistered;
    InprocServerFactory factory = nullptr;
    {
        // The lock covers only the lookup: a factory that calls back into the registry would
        // otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> g(g_lock);
        for (int i = 0; i < g_count; ++i)
            if (g_servers[i].class_id == *class_id) factory = g_servers[i].factory;
    }
    if (!factory) return kComClassNotRegistered;
    int32_t hr = factory(iid, object);
    if (hr != kComOk) *object = nullptr;
    return hr;
}
