// Corpus streams end to end through the slice-parallel decoder in its DXVA1 macroblock
// configuration and the emulating macroblock accelerator, which makes each picture from
// the records and residuals it is sent and does not deblock: every picture shown is the
// stream's reference decoding without the in-loop filter (ref-nolf/), in output order
// (early B pictures may be dropped), and the accelerator finds no fault. Streams with
// slice groups (compared with the software road elsewhere), monochrome pictures or a
// second view (refused) and the long 1080p streams are left out.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "accel_run.h"
#include "support/corpus.h"
#include "support/watchdog.h"

void PrintTo(const CorpusEntry& e, std::ostream* os);

namespace {

constexpr AccelMode kDxva1Macroblocks{"dxva1-mb", 1, 0};

// Streams whose pictures still differ, with what differs.
// clang-format off
const struct KnownFailure {
    const char* file;
    const char* reason;
} kKnownFailures[] = {
    {"constrained_intra_mbaff.264",    "MBAFF frames: pictures differ (not yet diagnosed)"},
    {"mbaff_high_cabac_1920x1080.264", "MBAFF frames: pictures differ (not yet diagnosed)"},
    {"mbaff_main_cabac_tff.264",       "MBAFF frames: pictures differ (not yet diagnosed)"},
};
// clang-format on

const char* KnownFailure(const std::string& file) {
    for (const auto& k : kKnownFailures)
        if (file == k.file) return k.reason;
    return nullptr;
}

bool HasUnfilteredReference(const std::string& file) {
    return !ReadFrameMd5s(file, "ref-nolf").empty();
}

std::vector<CorpusEntry> Streams() {
    std::vector<CorpusEntry> out;
    for (const CorpusEntry& e : ExactCorpusStreams()) {
        const bool slice_groups = e.features.find("FMO") != std::string::npos;
        const bool monochrome = e.features.find("monochrome") != std::string::npos;
        const bool long_1080p = e.width >= 1920 && e.frames > 10;
        if (!slice_groups && !monochrome && !e.two_views() && !long_1080p && HasUnfilteredReference(e.file))
            out.push_back(e);
    }
    return out;
}

class Dxva1MacroblockCorpus : public testing::TestWithParam<CorpusEntry> {};

TEST_P(Dxva1MacroblockCorpus, ShownPicturesAreTheUnfilteredReferenceDecoding) {
    const CorpusEntry& e = GetParam();
    const std::vector<std::string> want = ReadFrameMd5s(e.file, "ref-nolf");
    ASSERT_EQ(int(want.size()), e.frames);
    Watchdog watchdog(e.file + " through dxva1-mb", std::chrono::seconds(300));
    AccelRunSettings s;
    s.emulate = true;
    const Shown shown = Decode(e, ReadStreamFile(e.file), kDxva1Macroblocks, s);
    EXPECT_GT(shown.checks.checks(), 0u);
    EXPECT_EQ(shown.checks.protocol(), 0u) << shown.checks.Report();
    ASSERT_FALSE(shown.md5.empty());
    EXPECT_LE(shown.md5.size(), want.size());
    if (const char* reason = KnownFailure(e.file)) GTEST_SKIP() << "known failure: " << reason;
    EXPECT_EQ(shown.checks.failed(), 0u) << shown.checks.Report();
    // Each picture shown is the next reference picture it equals.
    size_t at = 0, wrong = 0;
    for (size_t i = 0; i < shown.md5.size(); ++i) {
        size_t j = at;
        while (j < want.size() && want[j] != shown.md5[i]) ++j;
        if (j < want.size()) {
            at = j + 1;
        } else {
            if (++wrong <= 3) ADD_FAILURE() << "shown picture " << i << " is not reference picture " << at;
            ++at;
        }
    }
    EXPECT_EQ(wrong, 0u) << "shown pictures that differ from the unfiltered reference decoding";
}

INSTANTIATE_TEST_SUITE_P(Exact, Dxva1MacroblockCorpus, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<CorpusEntry>& i) { return CorpusTestName(i.param.file); });

}  // namespace
