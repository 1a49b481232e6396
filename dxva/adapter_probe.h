// Whether the machine's primary display adapter is AMD's (PCI vendor id 1002), which
// switches details of what the accelerators are sent.
#pragma once

#include <cstdint>
#include <string>

// adapters: records with .primary and .device_id ("PCI\VEN_vvvv&DEV_dddd", the vendor
// digits being characters 9 to 12), in enumeration order. 1 when a primary adapter
// carries vendor 1002; a non-primary AMD adapter does not count.
template <typename AdapterList>
uint32_t AmdPrimaryAdapter(const AdapterList& adapters) {
    for (const auto& a : adapters) {
        if (!a.primary) continue;
        const std::string id = std::string(a.device_id).substr(0, 128);
        if (id.size() >= 12 && id.compare(8, 4, "1002") == 0) return 1;
    }
    return 0;
}
