// The host program, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "support/corpus.h"
#include "support/host_program.h"
#include "support/paths.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

const std::regex kSummary(
    R"(frames=\d+ shown=\d+ skipped=\d+ size=\d+x\d+ seconds=\d+\.\d{3} fps=\d+\.\d\n)");

TEST(HostProgram, RefusesBadUsage) {
    EXPECT_EQ(RunHost("").status, 2);
    EXPECT_EQ(RunHost("--skip-level 6 x.264").status, 2);
    EXPECT_EQ(RunHost("--threads 0 x.264").status, 2);
    EXPECT_EQ(RunHost("--no-such-option x.264").status, 2);
    EXPECT_EQ(RunHost("a.264 b.264").status, 2);
    EXPECT_EQ(RunHost("/nonexistent/stream.264").status, 1);
    EXPECT_EQ(RunHost("--library /nonexistent/lib.so " + TestStreamPath("main_cabac_16x16.264")).status, 1);
}

TEST(HostProgram, DecodesAStreamAndReportsInAStableFormat) {
    const std::string out = testing::TempDir() + "/host_out.y4m";
    unlink(out.c_str());
    HostRun r = RunHost("--md5 --frame-md5 --full-quality --threads 1 -o '" + out + "' " +
                    TestStreamPath("baseline_cavlc_200x120.264"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"((^|\n)md5=[0-9a-f]{32}\n)"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, kSummary)) << r.out;
    // Every frame line has the same shape.
    std::regex frame_line(R"(frame=\d+ result=[12] size=\d+x\d+ time=-?\d+ md5=([0-9a-f]{32}|-))");
    size_t pos = 0;
    while ((pos = r.out.find("frame=", pos)) != std::string::npos) {
        size_t end = r.out.find('\n', pos);
        EXPECT_TRUE(std::regex_match(r.out.substr(pos, end - pos), frame_line)) << r.out.substr(pos, end - pos);
        pos = end;
    }
    EXPECT_TRUE(Exists(out));
    unlink(out.c_str());
}

TEST(HostProgram, QuietMvcAndFixedSizeSamples) {
    const std::string out = testing::TempDir() + "/host_mvc.yuv";
    const std::string view1 = testing::TempDir() + "/host_mvc.view1.yuv";
    unlink(out.c_str());
    unlink(view1.c_str());
    HostRun r = RunHost("--quiet --md5 --mvc --sample-size 1000 --decode-mode 1 --skip-level 0 -o '" + out +
                    "' " + TestStreamPath("mvc118_p.264"));
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("md5=[0-9a-f]{32}\nmd5_view1=[0-9a-f]{32}\n"))) << r.out;
    EXPECT_TRUE(Exists(out));
    EXPECT_TRUE(Exists(view1));
    unlink(out.c_str());
    unlink(view1.c_str());
}

TEST(HostProgram, WritesPicturesToStandardOutputAndReportsOnStandardError) {
    std::string cmd = std::string("'") + QB_HOST_PROGRAM + "' --md5 -o - " +
                      TestStreamPath("main_cabac_16x16.264") + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) err.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_TRUE(std::regex_search(err, kSummary)) << err;
    EXPECT_NE(err.find("md5="), std::string::npos);
}

TEST(HostProgram, AWholeStreamInOneSampleDecodesWhileTheDecoderWaitsForBuffers) {
    // More pictures than picture buffers in one data call: the host takes pictures from a
    // second thread while the call waits.
    for (const CorpusEntry& e : LoadManifest()) {
        if (e.file != "main_cabac_direct_temporal.264") continue;
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            HostRun r = RunHost(std::string("--quiet --md5 --full-quality --sample-size 100000000 --threads ") +
                                threads + " " + TestStreamPath(e.file));
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "md5=" + e.md5 + "\n");
        }
        return;
    }
    FAIL() << "stream missing from the manifest";
}

}  // namespace
