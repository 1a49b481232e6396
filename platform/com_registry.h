// In-process server registry: objects made by class id and asked for by interface id,
// the way the library's trace component is found. The registry lives in libqbtrace.so,
// outside the decoder library, so that a host (or a test) registers its servers before
// it loads libQBH264Vid.so and the library still exports only its two entry points.
#pragma once

#include <cstdint>

struct QbGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const QbGuid& a, const QbGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

constexpr int32_t kComOk = 0;
constexpr int32_t kComNoInterface = int32_t(0x80004002u);  // E_NOINTERFACE
constexpr int32_t kComPointer = int32_t(0x80004003u);      // E_POINTER
constexpr int32_t kComClassNotRegistered = int32_t(0x80040154u);
constexpr uint32_t kComInprocServer = 1;  // CLSCTX_INPROC_SERVER

// Makes an object of one class and answers the interface iid of it in *object
// (kComOk), or a failure code with *object null.
using InprocServerFactory = int32_t (*)(const QbGuid* iid, void** object);

extern "C" {
// Installs (or, with a null factory, removes) the server of a class. kComOk.
__attribute__((visibility("default"))) int32_t QbRegisterInprocServer(
    const QbGuid* class_id, InprocServerFactory factory);

// Kept for the calling pattern of component hosts; nothing to set up. kComOk.
__attribute__((visibility("default"))) int32_t CoInitialize(void* reserved);

// Makes an object of class_id through its registered server. Aggregation (outer) and
// other contexts than kComInprocServer are refused. kComClassNotRegistered when no
// server is installed.
__attribute__((visibility("default"))) int32_t CoCreateInstance(
    const QbGuid* class_id, void* outer, uint32_t context, const QbGuid* iid, void** object);
}
