// The slice-parallel intake against the software road on the corpus: the same
// pictures, in the same decode order, with the same picture order counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/scoped_trace.h"
#include "support/sw_decoder_driver.h"

namespace {

// The order count of every picture the software decoder begins, in decode order.
std::vector<int32_t> SoftwarePocs(const std::vector<uint8_t>& stream) {
    ScopedTrace trace(5);
    DriveOptions options;
    options.workers = 1;
    DriveStream(stream, options);
    std::vector<int32_t> pocs;
    std::lock_guard<std::mutex> g(trace.rec().lock);
    for (const TraceLine& l : trace.rec().lines) {
        if (l.text.rfind("[SW] AnalyzeSlice.", 0) != 0) continue;
        const size_t at = l.text.find("POC=");
        if (at != std::string::npos) pocs.push_back(int32_t(std::strtol(l.text.c_str() + at + 4, nullptr, 10)));
    }
    return pocs;
}

// The same through the accelerated intake, the host showing each picture at once.
std::vector<int32_t> AcceleratedPocs(const std::vector<uint8_t>& stream) {
    SliceParaHarness h(1, 32);
    auto pump = [&h] {
        for (;;) {
            HwDecodeRecord out = h.Out(false);
            if (!out.picture_returned) return;
            HwDec_EndOutputFrame(h.handle, uint32_t(out.surface_index));
        }
    };
    for (const std::vector<uint8_t>& unit : StartCodeUnits(stream)) {
        h.Feed(unit);
        pump();
    }
    h.End();
    std::vector<int32_t> pocs;
    for (const auto& e : h.AllPictures()) pocs.push_back(e.poc);
    return pocs;
}

class SliceParaCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(SliceParaCorpus, SamePicturesAndOrderCountsAsTheSoftwareRoad) {
    const std::vector<uint8_t> stream = ReadStreamFile(GetParam().file);
    ASSERT_FALSE(stream.empty());
    if (GetParam().features.find("monochrome") != std::string::npos) {
        // The accelerators take 4:2:0 pictures only: the sequence is refused.
        EXPECT_TRUE(AcceleratedPocs(stream).empty());
        return;
    }
    const std::vector<int32_t> sw = SoftwarePocs(stream);
    ASSERT_FALSE(sw.empty());
    EXPECT_EQ(AcceleratedPocs(stream), sw);
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> v;
    for (const CorpusEntry& e : LoadManifest())
        if (e.exact() && !e.two_views()) v.push_back(e);
    return v;
}

std::string Name(const testing::TestParamInfo<CorpusEntry>& info) {
    std::string n = info.param.file.substr(0, info.param.file.rfind('.'));
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Exact, SliceParaCorpus, testing::ValuesIn(Streams()), Name);

}  // namespace
