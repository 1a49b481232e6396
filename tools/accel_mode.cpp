#include "tools/accel_mode.h"

#include <cstring>

namespace {

struct ModeName {
    const char* name;
    uint32_t flags;
};

// Bitstream configurations with long and with short slice control.
// clang-format off
const ModeName kModes[] = {
    {"dxva2", kModeDxva2}, {"dxva2-short", kModeDxva2}, {"dxva1", kModeDxva1},
    {"dxva1-short", kModeDxva1}, {"host", kModeHostAccel},
};
// clang-format on
// No surfaces either: the library refuses an accelerator configuration without them.
constexpr uint32_t kHostSurfaces = 0;

const ModeName* FindMode(const std::string& name) {
    for (const ModeName& m : kModes)
        if (name == m.name) return &m;
    return nullptr;
}

std::string SetMode(Options& o, const char* v) {
    const std::string name = v;
    if (name == "dxva2-mb" || name == "dxva1-mb")
        return "'" + name + "' needs the macroblock emulation, which this build does not have";
    if (!FindMode(name)) return "'" + name + "' is no mode; allowed: dxva2, dxva2-short, dxva1, dxva1-short, host";
    o.accel = name;
    return "";
}

std::string SetAdapter(Options& o, const char* v) {
    const std::string a = v;
    if (a != "amd" && a != "other") return "'" + a + "' is no adapter kind; allowed: amd, other";
    o.accel_adapter = a;
    return "";
}

std::string SetPrivateGuid(Options& o, const char* v) {
    long x = 0;
    std::string e = ParseIntValue(v, 0, 1, &x);
    if (e.empty()) o.private_guid = int(x);
    return e;
}

const OptionSpec kAccelOptions[] = {
    {"--accel", nullptr, "MODE",
     "decode through an accelerator: dxva2, dxva2-short,\n"
     "dxva1, dxva1-short (long or short slice control)\n"
     "or host (host callbacks); this program has no\n"
     "accelerator to hand over, and the library refuses\n"
     "every mode without one",
     SetMode},
    {"--accel-adapter", nullptr, "KIND",
     "with --accel: the display adapter the emulating\n"
     "accelerator stands for, amd or other (default);\n"
     "no effect while every mode is refused",
     SetAdapter},
    {"--private-guid", nullptr, "0|1",
     "with --accel: the library's private-GUID setting\n(default 1)",
     SetPrivateGuid},
};

}  // namespace

OptionTable AccelOptionTable() { return {kAccelOptions, sizeof(kAccelOptions) / sizeof(kAccelOptions[0])}; }

AccelMode::AccelMode(const Options& o) : o_(o) {}

void AccelMode::Configure(DecoderConfig* config) {
    const ModeName* m = active() ? FindMode(o_.accel) : nullptr;
    if (!m) return;
    config->mode_flags = m->flags;
    // No accelerator to hand over: the accelerator interfaces stay null.
    if (m->flags == kModeHostAccel) {
        surface_handles_.assign(kHostSurfaces, 0);
        table_.surface_count = kHostSurfaces;
        table_.surface_handles = surface_handles_.data();
        // A host decoder that cannot be made.
        table_.create = [](void*, uintptr_t, uint32_t, uintptr_t, uintptr_t, uint32_t, uintptr_t*) -> int32_t {
            return kQbFail;
        };
        table_.destroy = [](void*, uintptr_t) -> int32_t { return 0; };
        table_.render = [](void*, uintptr_t, uint32_t, const VdpPictureInfoH264*, uint32_t,
                           const VdpBitstreamBuffer*) -> int32_t { return kQbFail; };
        table_.word10 = 1;
        config->host_accel = &table_;
    }
}

void AccelMode::Apply(IVideoDecoder* dec) const {
    if (!active()) return;
    uint32_t guid = uint32_t(o_.private_guid);
    dec->SetParameter(kParamIntelPrivateGuid, &guid, nullptr);
}

std::string AccelMode::Refusal(const std::string& why) const {
    return "the library refused accelerated mode '" + o_.accel + "': " + why;
}
