// The single-view frame streams of the corpus that deblock, CAVLC and CABAC (slice
// groups of map types 0 to 3, arbitrary slice order, several slices per picture,
// constrained intra, weighted prediction, the 8x8 transform, the benchmark streams),
// decoded by the host program with 1, 2 and 8 processors: in full-quality mode the
// output matches the reference decoding; with the defaults every reference picture of up
// to 6120 macroblocks still does (larger reference pictures and non-reference pictures
// are not deblocked then).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/host_program.h"
#include "support/paths.h"
#include "support/stream_pictures.h"

namespace {

constexpr int kThreads[] = {1, 2, 8};
constexpr int kLargePictureMbs = 6120;

struct RunCase {
    CorpusEntry entry;
    int threads;
};

// Exact single-view frame streams with the filter on in some slice.
std::vector<RunCase> Cases() {
    std::vector<RunCase> v;
    for (const CorpusEntry& e : LoadManifest()) {
        if (e.structure != "frame" || e.two_views() || !e.exact()) continue;
        if (e.features.find("deblock_off") != std::string::npos) continue;
        for (int t : kThreads) v.push_back({e, t});
    }
    return v;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.entry.file << " with " << c.threads << " processors"; }

std::string CaseName(const testing::TestParamInfo<RunCase>& i) {
    std::string n = i.param.entry.file.substr(0, i.param.entry.file.find('.'));
    return n + "_threads" + std::to_string(i.param.threads);
}

// md5 of each frame line of --frame-md5, in output order.
std::vector<std::string> FrameMd5s(const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frame=", 0) != 0) continue;
        const size_t p = line.find(" md5=");
        v.push_back(p == std::string::npos ? "" : line.substr(p + 5));
    }
    return v;
}

std::string HostArgs(const RunCase& c, const std::string& options) {
    return options + " --quiet --threads " + std::to_string(c.threads) + " '" + TestStreamPath(c.entry.file) + "'";
}

class DeblockCorpus : public testing::TestWithParam<RunCase> {};

TEST_P(DeblockCorpus, FullQualityMatchesTheReferenceDecoding) {
    const RunCase& c = GetParam();
    const HostRun r = RunHost(HostArgs(c, "--full-quality --md5"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("md5=" + c.entry.md5 + "\n"), std::string::npos) << r.out;
}

TEST_P(DeblockCorpus, DefaultModeKeepsReferencePicturesExact) {
    const RunCase& c = GetParam();
    const std::vector<StreamPicture> pics = PicturesInOutputOrder(ReadStreamFile(c.entry.file));
    const std::vector<std::string> want = ReadFrameMd5s(c.entry.file);
    // Redundant coded pictures are not told apart from primary ones by the slice-header
    // walk; such streams are checked in full-quality mode only.
    if (pics.size() != want.size()) GTEST_SKIP() << "picture order of this stream not derived";
    const HostRun r = RunHost(HostArgs(c, "--frame-md5"));
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> got = FrameMd5s(r.out);
    ASSERT_EQ(got.size(), want.size()) << r.out;
    const bool large = (c.entry.width + 15) / 16 * ((c.entry.height + 15) / 16) > kLargePictureMbs;
    int checked = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (!pics[i].reference || large) continue;
        ++checked;
        EXPECT_EQ(got[i], want[i]) << "output frame " << i << " (decode order " << pics[i].decode_index << ")";
    }
    if (!large) { EXPECT_GT(checked, 0); }
}

INSTANTIATE_TEST_SUITE_P(Streams, DeblockCorpus, testing::ValuesIn(Cases()), CaseName);

}  // namespace
