// The machine's display adapters, as a display-device enumeration reports them: which
// one is the primary adapter and its device identifier in the PCI form
// "PCI\VEN_vvvv&DEV_dddd" (the vendor digits are characters 9 to 12).
#pragma once

#include <string>
#include <vector>

struct DisplayAdapter {
    bool primary;
    std::string device_id;
};

// In enumeration order. On Linux the PCI display controllers (class 0x03) of sysfs;
// the primary one is the adapter the firmware booted on (boot_vga). Empty when none
// can be read.
std::vector<DisplayAdapter> EnumerateDisplayAdapters();

// Tests: make EnumerateDisplayAdapters answer a list of their own until cleared.
void SetDisplayAdaptersOverride(std::vector<DisplayAdapter> adapters);
void ClearDisplayAdaptersOverride();
