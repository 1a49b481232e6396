// Frame flow through the product library, as the host program feeds it: whatever the
// cuts of the samples, the decoder gives the same pictures in the same order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/host_program.h"
#include "support/paths.h"

namespace {

// The frame lines of a run without their times (which follow the samples' times):
// "result=R size=WxH md5=M".
std::vector<std::string> Frames(const std::string& out) {
    std::vector<std::string> frames;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frame=", 0) != 0) continue;
        std::string kept;
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            if (w.rfind("frame=", 0) != 0 && w.rfind("time=", 0) != 0) kept += w + " ";
        frames.push_back(kept);
    }
    return frames;
}

TEST(FrameFlowCorpus, AnyCutOfTheSamplesGivesTheSamePictures) {
    struct Stream {
        const char* name;
        const char* options;
    };
    const Stream streams[] = {
        {"main_cavlc_hrd_cbr_filler_aud.264", ""},
        {"main_cabac_slices4.264", ""},
        {"aso_baseline.264", ""},
        {"mvc118_p.264", "--mvc "},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        const std::string common = std::string("--quiet --frame-md5 --full-quality --threads 2 ") + s.options;
        const HostRun by_access_unit = RunHost(common + "'" + TestStreamPath(s.name) + "'");
        ASSERT_EQ(by_access_unit.status, 0);
        const std::vector<std::string> expected = Frames(by_access_unit.out);
        for (const char* size : {"1", "3", "7", "4096", "65536", "100000000"}) {
            SCOPED_TRACE(size);
            const HostRun cut = RunHost(common + "--sample-size " + size + " '" + TestStreamPath(s.name) + "'");
            ASSERT_EQ(cut.status, 0);
            EXPECT_EQ(Frames(cut.out), expected);
        }
    }
}

}  // namespace
