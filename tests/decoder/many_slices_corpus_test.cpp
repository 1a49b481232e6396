// The corpus streams whose pictures have more than 32 slices (up to one per macroblock:
// 8160 in a 1080p picture), progressive and MBAFF, CAVLC and CABAC, decoded by the host
// program in full-quality mode on 1, 2 and 15 processors, whole and cut into samples of
// 1 and 7 bytes: the output matches the reference decoding every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/host_program.h"
#include "support/paths.h"

namespace {

// The largest slice count per picture the features name ("multislice(N/pic)" or
// "multislice(max N/pic)"), 0 without.
int SlicesPerPicture(const CorpusEntry& e) {
    const size_t p = e.features.find("multislice(");
    if (p == std::string::npos) return 0;
    size_t d = p + 11;
    if (e.features.compare(d, 4, "max ") == 0) d += 4;
    return std::atoi(e.features.c_str() + d);
}

struct RunCase {
    CorpusEntry entry;
    int threads;
    int sample_size;  // 0: one access unit per sample
};

std::vector<RunCase> Cases() {
    std::vector<RunCase> v;
    for (const CorpusEntry& e : LoadManifest()) {
        if (!e.exact() || SlicesPerPicture(e) <= 32) continue;
        for (int t : {1, 2, 15}) v.push_back({e, t, 0});
        for (int size : {1, 7}) v.push_back({e, 2, size});
        v.push_back({e, 15, 7});
    }
    return v;
}

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.entry.file << " with " << c.threads << " processors, samples of "
        << (c.sample_size ? std::to_string(c.sample_size) + " bytes" : "one access unit");
}

std::string CaseName(const testing::TestParamInfo<RunCase>& i) {
    std::string n = i.param.entry.file.substr(0, i.param.entry.file.find('.'));
    n += "_threads" + std::to_string(i.param.threads);
    if (i.param.sample_size) n += "_cut" + std::to_string(i.param.sample_size);
    return n;
}

class ManySlicesCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(ManySlicesCorpus, FullQualityMatchesTheReferenceDecoding) {
    const RunCase& c = GetParam();
    std::string args = "--full-quality --md5 --quiet --threads " + std::to_string(c.threads);
    if (c.sample_size) args += " --sample-size " + std::to_string(c.sample_size);
    const HostRun r = RunHost(args + " '" + TestStreamPath(c.entry.file) + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("md5=" + c.entry.md5 + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Streams, ManySlicesCorpus, testing::ValuesIn(Cases()), CaseName);

}  // namespace
