// The decoder's test hook that leaves the in-loop filter out of every slice: on every
// stream with a reference decoded without the filter (tests/streams/ref-nolf/), the
// software road's pictures are those, in output order. The macroblock accelerators'
// slice-group pictures are compared with what the hook gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/sw_no_loop_filter.h"
#include "support/watchdog.h"

namespace {

std::vector<CorpusEntry> WithReference() {
    std::vector<CorpusEntry> v;
    for (const CorpusEntry& e : LoadManifest())
        if (!ReadFrameMd5s(e.file, "ref-nolf").empty()) v.push_back(e);
    return v;
}

class NoLoopFilterCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(NoLoopFilterCorpus, SoftwareRoadGivesTheReferenceDecodingWithoutTheFilter) {
    const CorpusEntry& e = GetParam();
    Watchdog watchdog(e.file, std::chrono::seconds(600));
    const std::vector<std::string> want = ReadFrameMd5s(e.file, "ref-nolf");
    const std::vector<FedPicture> pictures = DecodeWithoutLoopFilter(ReadStreamFile(e.file));
    ASSERT_EQ(pictures.size(), want.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].result, 1u) << "picture " << i;
        EXPECT_EQ(pictures[i].md5, want[i]) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Hook, NoLoopFilterCorpus, testing::ValuesIn(WithReference()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
