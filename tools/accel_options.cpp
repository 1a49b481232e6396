/*
 * Checks the accelerator options of the command line and stores them in Options. One table of
 * modes drives the lookup, the error text and the help, so a new row reaches all three. The
 * setters return an empty string on success, or else a message, and then leave Options as it was.
 */
#include "tools/accel_options.h"

#include <string>

#include "include/qbh264vid.h"

namespace {

// A mode's accelerator kind, its configuration and what it is in --help.
// clang-format off
const AccelModeRow kModes[] = {
    {"dxva2",       kModeDxva2,     1, "DXVA2, bitstream with long slice control"},
    {"dxva2-short", kModeDxva2,     2, "DXVA2, bitstream with short slice control"},
    {"dxva2-mb",    kModeDxva2,     0, "DXVA2, macroblocks parsed on the host"},
    {"dxva1",       kModeDxva1,     1, "DXVA1, bitstream with long slice control"},
    {"dxva1-short", kModeDxva1,     2, "DXVA1, bitstream with short slice control"},
    {"dxva1-mb",    kModeDxva1,     0, "DXVA1, macroblocks parsed on the host"},
    {"host",        kModeHostAccel, 2, "host callbacks (VDPAU-style)"},
};
// clang-format on

std::string ModeNames() {
    std::string s;
    // The separator depends on s being empty, so the first name gets none: "dxva2, dxva2-short,
    // ...".
    for (const AccelModeRow& m : kModes) s += std::string(s.empty() ? "" : ", ") + m.name;
    return s;
}

std::string SetMode(Options& o, const char* v) {
    if (!FindAccelMode(v)) return "'" + std::string(v) + "' is no mode; allowed: " + ModeNames();
    // Only the name is kept; AccelMode looks its row up again with FindAccelMode.
    o.accel = v;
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
    // x counts only when no error came back.
    if (e.empty()) o.private_guid = int(x);
    return e;
}

std::string AccelHelp() {
    std::string s =
        "decode through an emulating test accelerator,\n"
        "which makes the pictures from what it is sent and\n"
        "checks it (accel_checks= on standard error):";
    for (const AccelModeRow& m : kModes) s += "\n  " + std::string(m.name) + ": " + m.help;
    return s;
}

}  // namespace

// Matches the whole name, case included; name must not be null. The row is static, so the pointer
// stays good.
const AccelModeRow* FindAccelMode(const char* name) {
    for (const AccelModeRow& m : kModes)
        if (std::string(name) == m.name) return &m;
    return nullptr;
}

OptionTable AccelOptionTable() {
    // Static because the option row keeps only the c_str() pointer, which must outlive this call.
    static const std::string help = AccelHelp();
    static const OptionSpec options[] = {
        {"--accel", nullptr, "MODE", help.c_str(), SetMode},
        {"--accel-adapter", nullptr, "KIND",
         "with a DXVA mode: the display adapter the\n"
         "accelerator stands for, amd or other (default)",
         SetAdapter},
        {"--private-guid", nullptr, "0|1", "with --accel: the library's private-GUID setting\n(default 1)",
         SetPrivateGuid},
    };
    return {options, sizeof(options) / sizeof(options[0])};
}
