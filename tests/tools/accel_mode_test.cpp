// The host program's --accel options: every mode is configured through the exports, and
// the product library decodes through the emulating accelerators to the reference
// pictures. Bad values are named with what is allowed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/paths.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A host program with args, standard output and standard error apart; ten minutes at
// most.
Outcome RunProgram(const std::string& program, const std::string& args) {
    const std::string err_path = testing::TempDir() + "accel_mode_test_" + std::to_string(getpid()) + ".err";
    const std::string cmd = "timeout 600 '" + program + "' " + args + " 2>'" + err_path + "'";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(err_path);
    std::stringstream ss;
    ss << e.rdbuf();
    r.err = ss.str();
    std::remove(err_path.c_str());
    return r;
}

Outcome Host(const std::string& args) { return RunProgram(QB_HOST_PROGRAM, args); }

// The product library itself drives the emulating accelerators in every mode.
TEST(HostProgramAccel, EveryModeDecodesThroughTheProductLibrary) {
    const std::string s = TestStreamPath("main_cabac_16x16.264");
    for (const char* mode : {"dxva2", "dxva2-short", "dxva2-mb", "dxva1", "dxva1-short", "dxva1-mb", "host"}) {
        SCOPED_TRACE(mode);
        const Outcome r = Host(std::string("--md5 --accel ") + mode + " --accel-adapter amd --private-guid 0 " + s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("failed=0"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("md5="), 0u) << r.out;
    }
}

// A test build of the program whose emulating accelerators see one picture's order counts
// one off: the check that fails is named with its picture, the summary counts it, and
// the program fails, in every DXVA mode (host callbacks take no picture parameters).
TEST(HostProgramAccel, AFailedCheckIsNamedCountedAndFailsTheRun) {
    const std::string s = TestStreamPath("main_cabac_b.264");
    for (const char* mode : {"dxva2", "dxva2-short", "dxva1", "dxva1-short"}) {
        SCOPED_TRACE(mode);
        const Outcome r = RunProgram(QB_WRONG_BUFFER_HOST_PROGRAM, std::string("--library '") + QB_PRODUCT_LIBRARY +
                                                                       "' --quiet --md5 --accel " + mode + " " + s);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("qbh264dec: accelerator check failed: picture 2: content: CurrFieldOrderCnt"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("accel_checks="), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(" failed=0 "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" protocol=0 "), std::string::npos) << r.err;
    }
}

TEST(HostProgramAccel, NamesBadValuesWithWhatIsAllowed) {
    const std::string s = TestStreamPath("main_cabac_16x16.264");
    const struct {
        const char* args;
        const char* message;
        // clang-format off
    } cases[] = {
        {"--accel dxva3", "--accel: 'dxva3' is no mode; allowed: dxva2, dxva2-short, dxva2-mb, dxva1, dxva1-short, dxva1-mb, host"},
        {"--accel dxva2-macroblocks", "--accel: 'dxva2-macroblocks' is no mode; allowed: dxva2, dxva2-short, dxva2-mb, dxva1, dxva1-short, dxva1-mb, host"},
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

// The md5 of each shown picture of --frame-md5 lines, in output order.
std::vector<std::string> ShownFrameMd5s(const std::string& out) {
    std::vector<std::string> md5s;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame=", 0) != 0 || line.find(" result=1 ") == std::string::npos) continue;
        md5s.push_back(line.substr(line.rfind("md5=") + 4));
    }
    return md5s;
}

// Each accelerated mode with the settings that change what its buffers mean, over
// streams of frames, fields, MBAFF, cropping, scaling matrices and a size change, the
// streams made for the accelerated road (many slices, 8,160 slices a picture, weighted
// prediction, B pyramids, 16 references, a new sequence at one size) and two-view
// streams with two-view output: every shown picture is the reference's (in output order
// but with a shorter output delay, which hands pictures out before their turn), and no
// check of the accelerator failed.
TEST(HostProgramAccelCorpus, EmulatedAcceleratorsShowTheReferencePictures) {
    const struct {
        const char* stream;
        const char* args;
        bool output_order;
        // clang-format off
    } cases[] = {
        {"main_cabac_b.264",                     "--accel dxva2",                                       true},
        {"paff_mbaff_cabac_b.264",               "--accel dxva2 --private-guid 0",                      true},
        {"high_scaling_field.264",               "--accel dxva2-short --accel-adapter amd",             true},
        {"high_scaling_sps.264",                 "--accel dxva1 --accel-adapter amd --private-guid 0",  true},
        {"wp_explicit_mbaff_cabac_rw.264",       "--accel dxva1",                                       true},
        {"crop_200x136_b.264",                   "--accel dxva1-short --decode-mode 2",                 false},
        {"mbaff_main_cabac_tff.264",             "--accel host",                                        true},
        {"spschange_176x144_to_352x288.264",     "--accel host",                                        true},
        {"spschange_176x144_to_352x288.264",     "--accel dxva2-short",                                 true},
        {"ltr_idr_b_temporal.264",               "--accel dxva2 --accel-adapter amd",                   true},
        {"accel_slices5_b.264",                  "--accel dxva1-short",                                 true},
        {"accel_slicemaxmbs1_1080p.264",         "--accel dxva2 --private-guid 0",                      true},
        {"accel_interlaced_b.264",               "--accel host",                                        true},
        {"accel_weightp2.264",                   "--accel dxva1 --private-guid 0",                      true},
        {"accel_bpyramid_strict.264",            "--accel dxva2-short --accel-adapter amd",             true},
        {"accel_ref16_b.264",                    "--accel dxva1",                                       true},
        {"accel_spschange_same_size.264",        "--accel host",                                        true},
        {"accel_ep_source_cavlc.264",            "--accel dxva2 --accel-adapter amd",                   true},
        // Two views: the base view is judged, in order (the field stream reorders three
        // frames deep, which two-view output's delay of 4 with its 5 references keeps).
        {"mvc118_p.264",                         "--accel dxva2 --accel-adapter amd --mvc --view1 /dev/null", true},
        {"mvc128_field.264",                     "--accel host --mvc --view1 /dev/null",                true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " " + c.args);
        const Outcome r = Host(std::string("--quiet --frame-md5 ") + c.args + " " +
                               TestStreamPath(c.stream));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> shown = ShownFrameMd5s(r.out), want = ReadFrameMd5s(c.stream);
        if (!c.output_order) {
            std::sort(shown.begin(), shown.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(shown, want);
        EXPECT_NE(r.err.find("accel_checks="), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" failed=0 protocol=0 content=0 "), std::string::npos) << r.err;
    }
}

// Skip levels drop pictures before they reach the accelerator: no check fails for it,
// and what is shown still comes out.
TEST(HostProgramAccelCorpus, SkippedPicturesAreNoFailedChecks) {
    for (const char* mode : {"dxva2", "dxva1-short", "host"}) {
        SCOPED_TRACE(mode);
        const Outcome r = Host(std::string("--quiet --md5 --skip-level 2 --accel ") + mode + " " +
                               TestStreamPath("main_cabac_bpyr_ref4.264"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("md5="), std::string::npos);
        EXPECT_NE(r.err.find(" failed=0 protocol=0 content=0 "), std::string::npos) << r.err;
    }
}

}  // namespace
