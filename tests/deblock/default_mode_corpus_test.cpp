// The default mode's deblocking rule on whole streams: non-reference pictures are not
// deblocked, and neither are reference pictures of more than 6120 macroblocks. Streams
// whose first macroblock is flat in every picture take the exact luma interpolation in
// the default mode too, so their output is the reference decoding with just those
// pictures left unfiltered (ref-default/, made by ffmpeg with its loop filter skipped for
// the same pictures); decoded by the host program with 1, 2 and 8 processors.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/host_program.h"
#include "support/paths.h"

namespace {

struct RunCase {
    CorpusEntry entry;
    int threads;
};

// The last field of each frame line of a framemd5 file, empty without the file.
std::vector<std::string> DefaultModeMd5s(const std::string& file) {
    std::ifstream in(TestStreamPath("ref-default/" + file + ".framemd5"));
    std::vector<std::string> v;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        v.push_back(line.substr(line.rfind(' ') + 1));
    }
    return v;
}

std::vector<RunCase> Cases() {
    std::vector<RunCase> v;
    for (const CorpusEntry& e : LoadManifest()) {
        if (e.features.find("flat_first_mb") == std::string::npos) continue;
        for (int t : {1, 2, 8}) v.push_back({e, t});
    }
    return v;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.entry.file << " with " << c.threads << " processors"; }

std::string CaseName(const testing::TestParamInfo<RunCase>& i) {
    return i.param.entry.file.substr(0, i.param.entry.file.find('.')) + "_threads" + std::to_string(i.param.threads);
}

class DefaultModeCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(DefaultModeCorpus, LeavesNonReferenceAndLargePicturesUnfiltered) {
    const RunCase& c = GetParam();
    const std::vector<std::string> want = DefaultModeMd5s(c.entry.file);
    ASSERT_EQ(int(want.size()), c.entry.frames) << "ref-default/" << c.entry.file << ".framemd5";
    const HostRun r = RunHost("--frame-md5 --quiet --threads " + std::to_string(c.threads) + " '" +
                              TestStreamPath(c.entry.file) + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> got;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t p = line.find(" md5=");
        if (line.rfind("frame=", 0) == 0 && p != std::string::npos) got.push_back(line.substr(p + 5));
    }
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "output frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Streams, DefaultModeCorpus, testing::ValuesIn(Cases()), CaseName);

}  // namespace
