// The maker's trace component as the library uses it: an in-process server found by
// kTraceComponentClassId through the registry of platform/com_registry.h, asked for
// kTraceComponentInterfaceId. The operations keep the component's slot order.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/com_registry.h"

class ITraceComponent {
public:
    // Slots 0 to 2.
    virtual int32_t QueryInterface(const QbGuid* iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Slot 3: registers a module by its file name; *max_level := the highest level the
    // component wants to receive.
    virtual int32_t Register(const char16_t* module_name, uint32_t* max_level) = 0;
    virtual int32_t Reserved4() { return 0; }
    // Slot 5: one line, printf-style; formatting is the component's business. Called
    // from any thread at any time.
    virtual int32_t Log(uint32_t level, const char* format, va_list args) = 0;
    virtual int32_t Reserved6() { return 0; }
    virtual int32_t Reserved7() { return 0; }
    // Slot 8: the module is going away.
    virtual int32_t Close() = 0;

protected:
    virtual ~ITraceComponent() = default;
};

// Settings of the system: the ids the library creates its trace component by.
constexpr QbGuid kTraceComponentClassId = {
    0x5142b7a1, 0x2c4e, 0x4f0b, {0x9a, 0x61, 0x3e, 0x0d, 0x48, 0x26, 0x71, 0xc2}};
constexpr QbGuid kTraceComponentInterfaceId = {
    0x5142b7a2, 0x2c4e, 0x4f0b, {0x9a, 0x61, 0x3e, 0x0d, 0x48, 0x26, 0x71, 0xc2}};
