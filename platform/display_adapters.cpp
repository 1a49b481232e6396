/*
 * Lists display adapters from the first source that answers: the override, then a registered
 * in-process server, then sysfs. Sources are never merged, and a mutex guards the override, the
 * one state kept here.
 */
#include "platform/display_adapters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::optional<std::vector<DisplayAdapter>> g_override;

// The first line of a sysfs attribute, or "" when it cannot be read.
std::string ReadLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    // Strips the newline, so boot_vga can be compared with "1"; a failed open leaves the line
    // empty.
    std::getline(in, line);
    return line;
}

unsigned long ReadHex(const std::filesystem::path& p) {
    // Base 16 accepts a 0x prefix; an empty line gives 0.
    return std::strtoul(ReadLine(p).c_str(), nullptr, 16);
}

}  // namespace

std::vector<DisplayAdapter> EnumerateDisplayAdapters() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An override holding no adapters still counts as set.
        if (g_override) return *g_override;
    }
    std::vector<DisplayAdapter> adapters;
    void* object = nullptr;
    if (CoCreateInstance(&kDisplayAdapterListClassId, nullptr, kComInprocServer, &kDisplayAdapterListInterfaceId,
                         &object) == kComOk &&
        object) {
        auto* list = static_cast<IDisplayAdapterList*>(object);
        for (uint32_t i = 0; i < list->Count(); ++i) {
            const char* id = list->DeviceId(i);
            adapters.push_back({list->Primary(i) != 0, id ? id : ""});
        }
        // Even an empty host list ends the search here.
        return adapters;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> devices;
    for (const auto& e : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec))
        devices.push_back(e.path());
    // Directory iteration order is unspecified; sorting by path makes it repeatable.
    std::sort(devices.begin(), devices.end());
    for (const auto& d : devices) {
        // Keeps the base class byte: 0x030000 >> 16 is 0x03.
        if ((ReadHex(d / "class") >> 16) != 0x03) continue;
        char id[64];
        std::snprintf(id, sizeof(id), "PCI\\VEN_%04lX&DEV_%04lX", ReadHex(d / "vendor"),
                      ReadHex(d / "device"));
        adapters.push_back({ReadLine(d / "boot_vga") == "1", id});
    }
    return adapters;
}

void SetDisplayAdaptersOverride(std::vector<DisplayAdapter> adapters) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = std::move(adapters);
}

void ClearDisplayAdaptersOverride() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override.reset();
}
