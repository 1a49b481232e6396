// The host program's --accel options: every mode is configured through the exports
// without an accelerator (no interface, no surfaces), which the library refuses; the
// program says so and fails; bad values are named with what is allowed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/paths.h"

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

// The host program with args, standard output dropped; a minute at most.
Outcome Host(const std::string& args) {
    const std::string cmd = std::string("timeout 60 '") + QB_HOST_PROGRAM + "' " + args + " 2>&1 >/dev/null";
    Outcome o;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return o;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) o.err.append(buf, n);
    const int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

TEST(HostProgramAccel, EveryModeIsRefusedByThisLibrary) {
    const std::string s = TestStreamPath("main_cabac_16x16.264");
    for (const char* mode : {"dxva2", "dxva2-short", "dxva1", "dxva1-short", "host"}) {
        SCOPED_TRACE(mode);
        const Outcome r = Host(std::string("--md5 --accel ") + mode + " --accel-adapter amd --private-guid 0 " + s);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("qbh264dec: the library refused accelerated mode '") + mode + "'"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("md5="), std::string::npos) << r.err;
    }
}

TEST(HostProgramAccel, NamesBadValuesWithWhatIsAllowed) {
    const std::string s = TestStreamPath("main_cabac_16x16.264");
    const struct {
        const char* args;
        const char* message;
        // clang-format off
    } cases[] = {
        {"--accel dxva3", "--accel: 'dxva3' is no mode; allowed: dxva2, dxva2-short, dxva1, dxva1-short, host"},
        {"--accel dxva2-mb", "--accel: 'dxva2-mb' needs the macroblock emulation"},
        {"--accel dxva2 --accel-adapter intel", "--accel-adapter: 'intel' is no adapter kind; allowed: amd, other"},
        {"--accel dxva2 --private-guid 2", "--private-guid: '2' is out of range"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Host(std::string(c.args) + " " + s);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string("qbh264dec: ") + c.message), std::string::npos) << r.err;
    }
}

}  // namespace
