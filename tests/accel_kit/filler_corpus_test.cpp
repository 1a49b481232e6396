// Corpus streams through every bitstream configuration of the test accelerators, their
// buffers filled from the software decoder's parse as an accelerated decoder fills
// them: no check of the accelerators fails, and the frames the accelerators decode
// into their surfaces are the reference decoding. Streams with slice groups, slices out
// of order or a second view are left out: the accelerated decoders do not send them;
// so are monochrome streams, whose picture parameters say 4:2:0 (chroma_format_idc is
// always sent as 1).
#include <gtest/gtest.h>

#include <ostream>

#include "support/accel/filler/buffer_filler.h"
#include "support/corpus.h"

void PrintTo(const CorpusEntry& e, std::ostream* os) { *os << e.file; }

namespace {

std::vector<CorpusEntry> FillerStreams() {
    std::vector<CorpusEntry> out;
    for (const CorpusEntry& e : ExactCorpusStreams()) {
        const bool slice_groups = e.features.find("FMO") != std::string::npos;
        const bool out_of_order = e.features.rfind("ASO", 0) == 0;
        const bool monochrome = e.features.find("monochrome") != std::string::npos;
        if (!slice_groups && !out_of_order && !monochrome && !e.two_views()) out.push_back(e);
    }
    return out;
}

struct Configuration {
    FillerConfig filler;
    // The accelerator decodes what it is sent: its surfaces must show the reference
    // decoding.
    bool decoded;
};

// The bitstream configurations, with both matrix orders and both private-GUID values.
std::vector<Configuration> Configurations() {
    std::vector<Configuration> out;
    for (KitKind kind : {KitKind::kDxva2, KitKind::kDxva1})
        for (uint32_t raw : {1u, 2u}) {
            FillerConfig c;
            c.kind = kind;
            c.bitstream_raw = raw;
            out.push_back({c, true});
        }
    FillerConfig positions;
    positions.private_guid = 0;
    out.push_back({positions, true});
    FillerConfig amd;
    amd.amd = true;
    out.push_back({amd, true});
    FillerConfig host;
    host.kind = KitKind::kHost;
    out.push_back({host, true});
    return out;
}

class FillerCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(FillerCorpus, EveryConfigurationPassesTheChecksAndDecodesToTheReference) {
    const CorpusEntry& e = GetParam();
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty());
    const ParsedStream parsed = ParseWithSoftwareDecoder(stream);
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(int(parsed.output.size()), e.frames);
    for (const Configuration& c : Configurations()) {
        SCOPED_TRACE(FillerConfigName(c.filler));
        const FilledStream f = FillThroughKit(stream, parsed, c.filler);
        EXPECT_EQ(f.error, "");
        EXPECT_GT(f.checks, 0u);
        EXPECT_EQ(f.failed(), 0u) << f.report;
        EXPECT_EQ(int(f.frame_md5.size()), e.frames);
        if (!c.decoded) continue;
        const std::vector<std::string> want = ReadFrameMd5s(e.file);
        int wrong = 0;
        for (size_t i = 0; i < f.frame_md5.size() && i < want.size(); ++i)
            if (f.frame_md5[i] != want[i] && ++wrong <= 3) { ADD_FAILURE() << "output frame " << i << " differs"; }
        EXPECT_EQ(wrong, 0) << "frames that differ from the reference decoding";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FillerCorpus, testing::ValuesIn(FillerStreams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
