// The field-picture, MBAFF and mixed streams of the corpus and both views of the
// two-view streams, decoded by the host program in full-quality mode with 1, 2 and 8
// processors: the output of each view matches the reference decoding.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/host_program.h"
#include "support/paths.h"

namespace {

constexpr int kThreads[] = {1, 2, 8};

struct RunCase {
    CorpusEntry entry;
    int threads;
};

std::vector<RunCase> Cases() {
    std::vector<RunCase> v;
    for (const CorpusEntry& e : LoadManifest()) {
        if (!e.exact() || (e.structure == "frame" && !e.two_views())) continue;
        for (int t : kThreads) v.push_back({e, t});
    }
    return v;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.entry.file << " with " << c.threads << " processors"; }

std::string CaseName(const testing::TestParamInfo<RunCase>& i) {
    std::string n = i.param.entry.file.substr(0, i.param.entry.file.find('.'));
    return n + "_threads" + std::to_string(i.param.threads);
}

class InterlacedCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(InterlacedCorpus, FullQualityMatchesTheReferenceDecoding) {
    const RunCase& c = GetParam();
    const bool two_views = c.entry.two_views();
    const std::string args = std::string("--full-quality --md5 --quiet") + (two_views ? " --mvc" : "") +
                             " --threads " + std::to_string(c.threads) + " '" + TestStreamPath(c.entry.file) + "'";
    const HostRun r = RunHost(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("md5=" + c.entry.md5 + "\n"), std::string::npos) << r.out;
    if (two_views) { EXPECT_NE(r.out.find("md5_view1=" + c.entry.md5_view1), std::string::npos) << r.out; }
}

INSTANTIATE_TEST_SUITE_P(Streams, InterlacedCorpus, testing::ValuesIn(Cases()), CaseName);

}  // namespace
