// The machine's display adapters, as a display-device enumeration reports them: which
// one is the primary adapter and its device identifier in the PCI form
// "PCI\VEN_vvvv&DEV_dddd" (the vendor digits are characters 9 to 12).
#pragma once

#include <string>
#include <vector>

#include "platform/com_registry.h"

struct DisplayAdapter {
    bool primary;
    std::string device_id;
};

// In enumeration order. On Linux the PCI display controllers (class 0x03) of sysfs;
// the primary one is the adapter the firmware booted on (boot_vga). Empty when none
// can be read. A host that brings accelerators of its own (Linux has no display adapter
// with one) registers the list of the adapters they stand for (below) instead.
std::vector<DisplayAdapter> EnumerateDisplayAdapters();

// A host's list of display adapters: an in-process server of kDisplayAdapterListClassId
// (platform/com_registry.h), asked for kDisplayAdapterListInterfaceId; when one is
// registered, its adapters are the machine's. The object is the host's and lives as
// long as the host has it registered.
class IDisplayAdapterList {
public:
    virtual uint32_t Count() = 0;
    // Adapter index: 1 when it is the primary one, and its device id (a C string).
    virtual uint32_t Primary(uint32_t index) = 0;
    virtual const char* DeviceId(uint32_t index) = 0;

protected:
    virtual ~IDisplayAdapterList() = default;
};
constexpr QbGuid kDisplayAdapterListClassId = {
    0x5142b7b1, 0x2c4e, 0x4f0b, {0x9a, 0x61, 0x3e, 0x0d, 0x48, 0x26, 0x71, 0xc2}};
constexpr QbGuid kDisplayAdapterListInterfaceId = {
    0x5142b7b2, 0x2c4e, 0x4f0b, {0x9a, 0x61, 0x3e, 0x0d, 0x48, 0x26, 0x71, 0xc2}};

// Tests: make EnumerateDisplayAdapters answer a list of their own until cleared.
void SetDisplayAdaptersOverride(std::vector<DisplayAdapter> adapters);
void ClearDisplayAdaptersOverride();
