// Corpus streams through every bitstream configuration of the test accelerators, their
// buffers filled from the software decoder's parse as an accelerated decoder fills
// them: no check of the accelerators fails, and every output frame comes from a
// surface. Streams with slice groups, slices out of order or a second view are left
// out: the accelerated decoders do not send them.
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
        if (!slice_groups && !out_of_order && !e.two_views()) out.push_back(e);
    }
    return out;
}

// The bitstream configurations, with both matrix orders and both private-GUID values.
std::vector<FillerConfig> Configurations() {
    std::vector<FillerConfig> out;
    for (KitKind kind : {KitKind::kDxva2, KitKind::kDxva1})
        for (uint32_t raw : {1u, 2u}) {
            FillerConfig c;
            c.kind = kind;
            c.bitstream_raw = raw;
            out.push_back(c);
        }
    FillerConfig positions;
    positions.private_guid = 0;
    out.push_back(positions);
    FillerConfig amd;
    amd.amd = true;
    out.push_back(amd);
    FillerConfig host;
    host.kind = KitKind::kHost;
    out.push_back(host);
    return out;
}

class FillerCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(FillerCorpus, EveryConfigurationPassesTheAcceleratorsChecks) {
    const CorpusEntry& e = GetParam();
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty());
    const ParsedStream parsed = ParseWithSoftwareDecoder(stream);
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(int(parsed.output.size()), e.frames);
    for (const FillerConfig& c : Configurations()) {
        SCOPED_TRACE(FillerConfigName(c));
        const FilledStream f = FillThroughKit(stream, parsed, c);
        EXPECT_EQ(f.error, "");
        EXPECT_GT(f.checks, 0u);
        EXPECT_EQ(f.failed(), 0u) << f.report;
        EXPECT_EQ(int(f.frame_md5.size()), e.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FillerCorpus, testing::ValuesIn(FillerStreams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
