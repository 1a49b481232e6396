// Corpus streams end to end through the slice-parallel decoder in the macroblock
// configurations: the host parses every macroblock and the emulating accelerator makes
// each picture from the macroblock buffers alone. No deblocking data reaches it, so the
// pictures are those decoded without the in-loop filter (tests/streams/ref-nolf/): every
// picture shown (display flag 1) is the next such reference picture, in output order; a
// reference picture passed over was returned as "skip" and named by a drop line of the
// trace log; no check of the accelerator fails on a shown picture (checks failing on
// "skip" pictures are only counted). Streams with slice groups or slices out of order have
// no such reference: the software road decodes them with the filter left out (a test hook
// of the decoder) and its pictures are the reference. Monochrome and two-view streams
// have none either (monochrome is refused; a two-view stream's base view is compared).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "accel_run.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/scoped_trace.h"
#include "support/sw_no_loop_filter.h"
#include "support/watchdog.h"

namespace {

// A stream of a configuration that does not yet decode exactly, and why.
struct KnownFailure {
    const char* file;
    const char* reason;
};

// One macroblock configuration and what is known of it.
struct MbConfiguration {
    const char* name;
    AccelMode mode;
    std::vector<KnownFailure> known;
};

// clang-format off
const std::vector<MbConfiguration>& Configurations() {
    static const std::vector<MbConfiguration> v = {
        {"dxva2-mb", {"dxva2-mb", 2, 0}, {}},
        {"dxva1-mb", {"dxva1-mb", 1, 0}, {
            // Output picture 2, pair 156: its bottom field macroblock (Intra 4x4, chroma DC)
            // beside a frame pair whose top macroblock is intra and bottom one inter, with
            // constrained intra: the upper half of the left column serves, the lower does
            // not. H.264 predicts each 4x4 chroma block from what serves it (the lower two
            // from the top row alone); the DXVA1 chroma code carries one left flag for all
            // four blocks and no record says constrained_intra_pred_flag, so the lower
            // blocks come out from the left column as well (Cr rows 4-7, +3). Read with
            // the lower half not serving, that macroblock makes the picture exact.
            {"constrained_intra_mbaff.264",    "MBAFF: chroma DC with half a left column; the DXVA1 chroma code cannot say it"},
        }},
    };
    return v;
}
// clang-format on

struct Output {
    std::vector<std::string> shown;  // MD5s of the pictures with display flag 1, in order
    uint32_t skipped = 0;            // pictures returned with display flag 2
    uint32_t drop_lines = 0;         // trace lines that name a picture not shown
    uint32_t failed_on_shown = 0;    // accelerator checks failed on a shown picture
    uint32_t failed_on_skipped = 0;  // ... on a picture returned as "skip"
    std::string shown_failures;      // the first of them
    AccelChecks checks;
    std::vector<uint32_t> flags;     // the display flag of every picture, in output order
    std::vector<std::string> calls;  // the accelerator's calls up to the first EndFrame
    std::vector<std::string> lines;  // the trace log
};

Output Decode(const CorpusEntry& e, const AccelMode& mode, const AccelFault* fault = nullptr) {
    Output out;
    ScopedTrace trace(4);
    AccelRunSettings settings;
    settings.emulate = true;
    AcceleratedRun run(mode, settings);
    if (!run.handle()) return out;
    if (fault) run.kit().Inject(*fault);
    // The kit's picture (decode number) each surface holds: a picture is handed out only
    // once it has been executed, so the last frame begun on its surface is the picture.
    std::map<uint32_t, bool> shown_pictures;  // decode number -> shown
    auto picture_of = [&](uint32_t surface) {
        uint32_t picture = ~0u;
        for (const AccelCall& c : run.kit().Calls("BeginFrame"))
            if (!c.args.empty() && c.args[0] == surface && c.result == S_OK) picture = c.picture;
        return picture;
    };
    FeedTakingPictures(run.handle(), ReadStreamFile(e.file), [&](const HwDecodeRecord& r) {
        const uint32_t picture = picture_of(uint32_t(r.surface_index));
        out.flags.push_back(r.result);
        if (r.result == 1) {
            out.shown.push_back(
                KitPictureMd5(run.kit().Planes(uint32_t(r.surface_index)), uint32_t(e.width), uint32_t(e.height)));
            if (picture != ~0u) shown_pictures[picture] = true;
        } else {
            ++out.skipped;
            if (picture != ~0u) shown_pictures.emplace(picture, false);
        }
    });
    out.checks = run.kit().Checks();
    for (const CheckFailure& f : out.checks.failures()) {
        const auto it = shown_pictures.find(f.picture);
        if (it != shown_pictures.end() && !it->second) {
            ++out.failed_on_skipped;
        } else {
            if (out.failed_on_shown++ == 0) out.shown_failures = "picture " + std::to_string(f.picture) + ": " + f.what;
        }
    }
    for (const AccelCall& c : run.kit().Log()) {
        const bool typed = c.name == "GetBuffer" || c.name == "ReleaseBuffer";
        out.calls.push_back(typed ? c.name + ":" + std::to_string(c.args[0]) : c.name);
        if (c.name == "EndFrame") break;
    }
    std::lock_guard<std::mutex> g(trace.rec().lock);
    for (const TraceLine& l : trace.rec().lines) {
        out.lines.push_back(l.text);
        if (l.text.find(". Skipped: ") != std::string::npos || l.text.find(". Not shown: ") != std::string::npos)
            ++out.drop_lines;
    }
    return out;
}

// The first picture's end when the accelerator fails: the frame begun is ended, every
// buffer obtained is released, and a picture not executed is dropped with the failed-
// Execute line; the stream's later pictures go on.
TEST(Dxva2MacroblockSubmission, FailuresEndWhatWasBegunAndDropThePicture) {
    using Names = std::vector<std::string>;
    const Names picture = {"BeginFrame", "GetBuffer:0", "GetBuffer:5", "GetBuffer:1",
                           "GetBuffer:7", "GetBuffer:2", "ReleaseBuffer:0", "ReleaseBuffer:5",
                           "ReleaseBuffer:1", "ReleaseBuffer:7", "ReleaseBuffer:2", "Execute",
                           "EndFrame"};
    auto with = [](Names head, const Names& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* name;
        AccelFault fault;
        Names calls;  // up to the first EndFrame
        bool dropped;
    } cases[] = {
        {"no fault", {.call = "none"}, picture, false},
        {"Execute fails (on the execute thread)", {.call = "Execute"}, picture, true},
        {"BeginFrame fails: nothing obtained, nothing ended", {.call = "BeginFrame"}, with({"BeginFrame"}, picture), true},
        {"BeginFrame pending twice", {.call = "BeginFrame", .times = 2, .result = E_PENDING}, with({"BeginFrame", "BeginFrame"}, picture), false},
        {"residual buffer refused twice",
         {.call = "GetBuffer", .type = 2, .times = 2},
         {"BeginFrame", "GetBuffer:0", "GetBuffer:5", "GetBuffer:1", "GetBuffer:7", "GetBuffer:2", "GetBuffer:2",
          "ReleaseBuffer:0", "ReleaseBuffer:5", "ReleaseBuffer:1", "ReleaseBuffer:7", "EndFrame"},
         true},
        {"macroblock control buffer too short",
         {.call = "GetBuffer", .type = 1, .result = S_OK, .short_size = 64},
         {"BeginFrame", "GetBuffer:0", "GetBuffer:5", "GetBuffer:1", "ReleaseBuffer:0", "ReleaseBuffer:5",
          "ReleaseBuffer:1", "EndFrame"},
         true},
    };
    CorpusEntry e;
    e.file = "baseline_cavlc_nodeblock.264";
    e.width = 176, e.height = 144;
    const std::vector<std::string> want = ReadFrameMd5s(e.file, "ref-nolf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, std::chrono::seconds(60));
        const Output out = Decode(e, Configurations()[0].mode, &c.fault);
        EXPECT_EQ(out.calls, c.calls);
        EXPECT_EQ(out.checks.protocol(), 0u) << out.checks.Report();
        ASSERT_EQ(out.flags.size(), want.size());
        EXPECT_EQ(out.flags[0], c.dropped ? 2u : 1u);
        const std::string line = "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005.";
        EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), line), c.dropped ? 1 : 0);
        // The later pictures that are shown are the reference pictures.
        for (size_t i = 1; i < out.flags.size(); ++i)
            if (!c.dropped) { EXPECT_EQ(out.flags[i], 1u) << "picture " << i; }
        if (!c.dropped) { EXPECT_EQ(out.shown, want); }
    }
}

struct MbCorpusCase {
    const MbConfiguration* configuration;
    CorpusEntry entry;
    const char* known_failure;  // null: exact
};

void PrintTo(const MbCorpusCase& c, std::ostream* os) { *os << c.configuration->name << " " << c.entry.file; }

// The streams with a reference without the loop filter, or (slice_groups) the streams
// with slice groups or slices out of order, which have none.
std::vector<MbCorpusCase> Cases(bool slice_groups) {
    std::vector<MbCorpusCase> v;
    for (const MbConfiguration& m : Configurations()) {
        for (const CorpusEntry& e : LoadManifest()) {
            const bool groups = e.features.find("FMO") != std::string::npos || e.features.rfind("ASO", 0) == 0;
            if (slice_groups ? !groups : ReadFrameMd5s(e.file, "ref-nolf").empty()) continue;
            const char* known = nullptr;
            for (const KnownFailure& k : m.known)
                if (e.file == k.file) known = k.reason;
            v.push_back({&m, e, known});
        }
        if (!slice_groups) {
            // Outside the manifest: direct prediction per 4x4 sub-block (direct_8x8_inference_flag
            // 0), whose direct quadrants go out as four 4x4 records.
            CorpusEntry direct4x4;
            direct4x4.file = "direct8x8_inference0_cavlc_bpyr.264";
            direct4x4.width = 352, direct4x4.height = 288;
            direct4x4.md5_view1 = "-";
            v.push_back({&m, direct4x4, nullptr});
        }
    }
    return v;
}

// Each picture shown is the next picture of want it equals, those passed over were
// returned as "skip" and named in the trace log, and no check fails on a shown picture.
void ExpectShownPicturesOf(const MbCorpusCase& c, const std::vector<std::string>& want) {
    const Output out = Decode(c.entry, c.configuration->mode);
    size_t at = 0, wrong = 0;
    for (size_t i = 0; i < out.shown.size(); ++i) {
        size_t j = at;
        while (j < want.size() && want[j] != out.shown[i]) ++j;
        if (j < want.size()) {
            at = j + 1;
        } else {
            if (++wrong <= 3 && !c.known_failure)
                ADD_FAILURE() << "shown picture " << i << " is not reference picture " << at << " or a later one";
            ++at;
        }
    }
    const size_t passed_over = want.size() - std::min(want.size(), out.shown.size() - wrong);
    if (c.known_failure) {
        // Kept in the run so that a mend shows: the stream then decodes exactly.
        if (wrong == 0 && out.failed_on_shown == 0 && passed_over == 0)
            ADD_FAILURE() << "decodes exactly now: remove it from the known failures (" << c.known_failure << ")";
        return;
    }
    EXPECT_EQ(wrong, 0u) << "shown pictures that differ from the reference decoding without the loop filter";
    EXPECT_EQ(out.checks.protocol(), 0u) << out.checks.Report();
    EXPECT_GT(out.checks.checks(), 0u);
    EXPECT_EQ(out.failed_on_shown, 0u) << out.shown_failures;
    EXPECT_EQ(out.shown.size() + out.skipped, want.size()) << "every picture is output once";
    EXPECT_EQ(passed_over, size_t(out.skipped));
    EXPECT_GE(out.drop_lines, out.skipped) << "every picture not shown is named in the trace log";
    if (out.failed_on_skipped) std::printf("%s: %u checks failed on pictures returned as skip\n", c.entry.file.c_str(),
                                           out.failed_on_skipped);
}

class MacroblockCorpus : public testing::TestWithParam<MbCorpusCase> {};

TEST_P(MacroblockCorpus, ShownPicturesAreTheReferenceDecodingWithoutTheLoopFilter) {
    const MbCorpusCase& c = GetParam();
    Watchdog watchdog(c.entry.file + " through " + c.configuration->name, std::chrono::seconds(600));
    ExpectShownPicturesOf(c, ReadFrameMd5s(c.entry.file, "ref-nolf"));
}

std::string CaseName(const testing::TestParamInfo<MbCorpusCase>& i) {
    std::string mode = i.param.configuration->name;
    std::replace(mode.begin(), mode.end(), '-', '_');
    return mode + "_" + CorpusTestName(i.param.entry.file);
}

INSTANTIATE_TEST_SUITE_P(NoLoopFilter, MacroblockCorpus, testing::ValuesIn(Cases(false)), CaseName);

// Streams with slice groups or slices out of order have no reference decoded without the
// loop filter: the software road makes it, with the filter left out of every slice.
class MacroblockSliceGroupCorpus : public testing::TestWithParam<MbCorpusCase> {};

TEST_P(MacroblockSliceGroupCorpus, ShownPicturesAreTheSoftwareDecodingWithoutTheLoopFilter) {
    const MbCorpusCase& c = GetParam();
    Watchdog watchdog(c.entry.file + " through " + c.configuration->name, std::chrono::seconds(600));
    std::vector<std::string> want;
    for (const FedPicture& p : DecodeWithoutLoopFilter(ReadStreamFile(c.entry.file))) {
        EXPECT_EQ(p.result, 1u) << "the software road shows every picture";
        want.push_back(p.md5);
    }
    ASSERT_EQ(want.size(), size_t(c.entry.frames));
    ExpectShownPicturesOf(c, want);
}

INSTANTIATE_TEST_SUITE_P(SliceGroups, MacroblockSliceGroupCorpus, testing::ValuesIn(Cases(true)), CaseName);

}  // namespace
