// The picture-parallel decoder's DXVA2 macroblock submission. x264 streams more than 45
// macroblocks wide go through the slice-parallel class as they are and, with
// gaps_in_frame_num_value_allowed_flag set in their SPS (the streams the front end gives
// the picture-parallel class), through the picture-parallel class; the emulating
// accelerator makes each picture from its buffers alone. For every picture both send, the
// macroblock-control and vector bytes and the used bytes of each residual region are the
// same (the classes' start-up rules differ, so one may send a picture the other does not),
// and every picture the picture-parallel class shows is the next reference picture decoded
// without the loop filter. Then what the class does when the accelerator fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "accel_run.h"
#include "platform/dxva_h264.h"
#include "slice_para_fixture.h"
#include "support/annexb.h"
#include "support/corpus.h"
#include "support/scoped_trace.h"
#include "support/sps_rewrite.h"
#include "support/sw_no_loop_filter.h"
#include "support/watchdog.h"

namespace {

constexpr AccelMode kDxva2Mb = {"dxva2-mb", 2, 0};
constexpr AccelMode kDxva1Mb = {"dxva1-mb", 1, 0};

// What the accelerator reads of one picture: the macroblock control and the vectors, and
// of each residual region (inter luma, inter chroma, intra luma, intra chroma) its used
// bytes as the records say them.
struct SentPicture {
    std::vector<uint8_t> control, vectors;
    std::vector<uint8_t> regions[4];
};

// Structure, and the order counts sent for it (a field's own only).
using PictureKey = std::tuple<uint32_t, int32_t, int32_t>;

struct SentPictures {
    std::mutex lock;
    std::map<PictureKey, std::vector<SentPicture>> pictures;  // in decode order per key

    void Take(const Dxva2MbSubmission& m) {
        if (!m.params || !m.control || !m.residual) return;
        DXVA_PicParams_H264 pp;
        std::memcpy(&pp, m.params, sizeof(pp));
        const uint32_t structure =
            GetBits(pp.wBitFields, PicParamsBits::field_pic_flag) ? 1 + pp.CurrPic.AssociatedFlag() : 0;
        const PictureKey key{structure, structure == 2 ? 0 : pp.CurrFieldOrderCnt[0],
                             structure == 1 ? 0 : pp.CurrFieldOrderCnt[1]};
        SentPicture s;
        s.control.assign(m.control, m.control + m.control_bytes);
        if (m.vectors) s.vectors.assign(m.vectors, m.vectors + m.vector_bytes);
        const uint32_t n = m.control_bytes / uint32_t(sizeof(DXVA_MBctrl_H264));
        std::vector<DXVA_MBctrl_H264> mbs(n);
        std::memcpy(mbs.data(), m.control, size_t(n) * sizeof(DXVA_MBctrl_H264));
        uint32_t inter = 0, used[4] = {};
        for (const DXVA_MBctrl_H264& r : mbs) {
            if (GetBits(r.dwMBtype, MbTypeBits::IntraMbFlag)) {
                used[2] += 512, used[3] += 256;
                continue;
            }
            ++inter;
            const bool t8 = GetBits(r.dwMBtype, MbTypeBits::transform_size_8x8_flag);
            for (uint32_t q = 0; q < 4; ++q)
                if (t8 ? (r.wPatternCode[0] >> (3 - q)) & 1 : (r.wPatternCode[0] >> (12 - 4 * q)) & 0xF)
                    used[0] += 128;
            if (r.wPatternCode[1] == 0xF) used[1] += 256;
        }
        const uint32_t start[4] = {0, 512 * inter, 768 * inter, 768 * inter + 512 * (n - inter)};
        for (uint32_t i = 0; i < 4; ++i)
            if (uint64_t(start[i]) + used[i] <= m.residual_bytes)
                s.regions[i].assign(m.residual + start[i], m.residual + start[i] + used[i]);
        std::lock_guard<std::mutex> g(lock);
        pictures[key].push_back(std::move(s));
    }
};

struct RunOutput {
    SentPictures sent;
    std::vector<std::string> shown;   // MD5s of the pictures with display flag 1, in order
    std::vector<std::string> output;  // every picture in output order: its MD5, or "" when not shown
    uint32_t skipped = 0;             // display flag 2
    uint32_t failed_executes = 0;     // events 4
    AccelChecks checks;
    std::vector<std::string> calls;  // the accelerator's calls up to the first EndFrame
    std::vector<std::string> lines;  // the trace log
};

void Decode(const CorpusEntry& e, const std::vector<uint8_t>& stream, bool picture_parallel, RunOutput* out,
            const AccelFault* fault = nullptr, const AccelMode& mode = kDxva2Mb) {
    ScopedTrace trace(4);
    AccelRunSettings settings;
    settings.emulate = true;
    settings.picture_parallel = picture_parallel;
    AcceleratedRun run(mode, settings);
    ASSERT_TRUE(run.handle());
    if (fault) run.kit().Inject(*fault);
    run.kit().SetMbPictureObserver([out](const Dxva2MbSubmission& m) { out->sent.Take(m); });
    FeedTakingPictures(run.handle(), stream, [&](const HwDecodeRecord& r) {
        if (r.result == 1) {
            out->shown.push_back(
                KitPictureMd5(run.kit().Planes(uint32_t(r.surface_index)), uint32_t(e.width), uint32_t(e.height)));
            out->output.push_back(out->shown.back());
        } else {
            ++out->skipped;
            out->output.emplace_back();
        }
    });
    out->checks = run.kit().Checks();
    out->failed_executes = run.failed_executes();
    for (const AccelCall& c : run.kit().Log()) {
        const bool typed = c.name == "GetBuffer" || c.name == "ReleaseBuffer";
        out->calls.push_back(typed ? c.name + ":" + std::to_string(c.args[0]) : c.name);
        if (c.name == "EndFrame") break;
    }
    std::lock_guard<std::mutex> g(trace.rec().lock);
    for (const TraceLine& l : trace.rec().lines) out->lines.push_back(l.text);
}

// Shown pictures that are not the next reference picture they equal (those passed over
// were not shown).
size_t OutOfOrder(const std::vector<std::string>& shown, const std::vector<std::string>& want) {
    size_t at = 0, wrong = 0;
    for (const std::string& md5 : shown) {
        size_t j = at;
        while (j < want.size() && want[j] != md5) ++j;
        if (j == want.size()) ++wrong;
        at = j < want.size() ? j + 1 : at + 1;
    }
    return wrong;
}

CorpusEntry EntryOf(const std::string& file) {
    for (const CorpusEntry& e : LoadManifest())
        if (e.file == file) return e;
    ADD_FAILURE() << file << " is not in the manifest";
    return {};
}

// What both classes' runs of a stream must show: every picture output once, each shown
// picture the next reference picture without the loop filter, no check failing.
void ExpectReferencePictures(const RunOutput& out, const std::vector<std::string>& want) {
    EXPECT_EQ(OutOfOrder(out.shown, want), 0u) << "shown pictures that are not the reference pictures";
    EXPECT_EQ(out.shown.size() + out.skipped, want.size()) << "every picture is output once";
    // The start-up rules hide at most the first few B pictures.
    EXPECT_GE(out.shown.size() + 4, want.size());
    EXPECT_EQ(out.checks.failed(), 0u) << out.checks.Report();
    EXPECT_GT(out.checks.checks(), 0u);
    EXPECT_EQ(out.failed_executes, 0u);
}

struct SubmitCase {
    const char* file;
    const AccelMode* mode;
};

void PrintTo(const SubmitCase& c, std::ostream* os) { *os << c.mode->name << " " << c.file; }

class PictureParaSubmitCorpus : public testing::TestWithParam<SubmitCase> {};

TEST_P(PictureParaSubmitCorpus, SentAsTheSliceParallelClassAndShownAsDecodedWithoutTheLoopFilter) {
    const CorpusEntry e = EntryOf(GetParam().file);
    const AccelMode& mode = *GetParam().mode;
    Watchdog watchdog(e.file + " through both classes", std::chrono::seconds(600));
    const std::vector<uint8_t> stream = ReadStreamFile(e.file);
    ASSERT_FALSE(stream.empty());
    const std::vector<std::string> want = ReadFrameMd5s(e.file, "ref-nolf");
    ASSERT_FALSE(want.empty());
    RunOutput slice_para, picture_para;
    Decode(e, stream, false, &slice_para, nullptr, mode);
    Decode(e, WithFrameNumGapsAllowed(stream), true, &picture_para, nullptr, mode);
    {
        SCOPED_TRACE("picture-parallel");
        ExpectReferencePictures(picture_para, want);
    }
    {
        SCOPED_TRACE("slice-parallel");
        ExpectReferencePictures(slice_para, want);
    }
    // The pictures both show are the same.
    ASSERT_EQ(picture_para.output.size(), slice_para.output.size());
    uint32_t both_shown = 0;
    for (size_t i = 0; i < picture_para.output.size(); ++i) {
        if (picture_para.output[i].empty() || slice_para.output[i].empty()) continue;
        ++both_shown;
        EXPECT_EQ(picture_para.output[i], slice_para.output[i]) << "output picture " << i;
    }
    EXPECT_GE(both_shown + 4, want.size());
    if (mode.mode != 2) return;

    // DXVA2: the buffers of every picture both send.
    uint32_t compared = 0, sent = 0, mismatches = 0;
    for (const auto& [key, pictures] : picture_para.sent.pictures) {
        sent += uint32_t(pictures.size());
        const auto it = slice_para.sent.pictures.find(key);
        if (it == slice_para.sent.pictures.end()) continue;
        const auto& [structure, top, bottom] = key;
        for (size_t i = 0; i < pictures.size() && i < it->second.size(); ++i) {
            const SentPicture& a = pictures[i];
            const SentPicture& b = it->second[i];
            ++compared;
            const char* differs = a.control != b.control   ? "macroblock control"
                                  : a.vectors != b.vectors ? "vectors"
                                                           : nullptr;
            for (uint32_t r = 0; r < 4 && !differs; ++r)
                if (a.regions[r] != b.regions[r]) differs = "a residual region";
            if (differs && ++mismatches <= 5)
                ADD_FAILURE() << "structure " << structure << " counts " << top << "/" << bottom << " (" << i + 1
                              << "): the " << differs << " differ";
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The classes' start-up rules differ only at the stream's start.
    EXPECT_GE(compared + 4, sent) << "pictures both classes sent";
}

std::vector<SubmitCase> SubmitCases() {
    std::vector<SubmitCase> v;
    for (const AccelMode* m : {&kDxva2Mb, &kDxva1Mb})
        for (const char* f : {"high_cabac_1920x1080_short.264", "mbaff_high_cabac_1920x1080.264",
                              "bench_cavlc_1920x1080.264"})
            v.push_back({f, m});
    return v;
}

INSTANTIATE_TEST_SUITE_P(GapsFlagRewrites, PictureParaSubmitCorpus, testing::ValuesIn(SubmitCases()),
                         [](const testing::TestParamInfo<SubmitCase>& i) {
                             std::string mode = i.param.mode->name;
                             std::replace(mode.begin(), mode.end(), '-', '_');
                             return mode + "_" + CorpusTestName(i.param.file);
                         });

// Every stream with a reference decoded without the loop filter, and those with slice
// groups or slices out of order against the software road without it, through the
// picture-parallel class and the emulating accelerator (the front end gives the class
// only wide gap-allowing streams; the class itself takes any): each shown picture is the
// next reference picture, every picture is output once, no check fails.
class PictureParaNoLoopFilterCorpus : public testing::TestWithParam<SubmitCase> {};

TEST_P(PictureParaNoLoopFilterCorpus, ShownPicturesAreTheReferenceDecodingWithoutTheLoopFilter) {
    const CorpusEntry e = EntryOf(GetParam().file);
    Watchdog watchdog(e.file + " through the picture-parallel class", std::chrono::seconds(600));
    std::vector<std::string> want = ReadFrameMd5s(e.file, "ref-nolf");
    if (want.empty()) {
        // Slice groups and slices out of order: the software road without the loop filter.
        for (const FedPicture& p : DecodeWithoutLoopFilter(ReadStreamFile(e.file))) want.push_back(p.md5);
        ASSERT_EQ(want.size(), size_t(e.frames));
    }
    RunOutput out;
    Decode(e, ReadStreamFile(e.file), true, &out, nullptr, *GetParam().mode);
    // Streams a configuration does not yet decode exactly, with either class.
    const struct {
        const AccelMode* mode;
        const char* file;
        const char* reason;
    } known[] = {
        {&kDxva1Mb, "constrained_intra_mbaff.264", "MBAFF: chroma DC with half a left column; the DXVA1 chroma code cannot say it"},
    };
    for (const auto& k : known) {
        if (k.mode != GetParam().mode || e.file != k.file) continue;
        // Kept in the run so that a mend shows.
        if (OutOfOrder(out.shown, want) == 0 && out.shown.size() == want.size())
            ADD_FAILURE() << "decodes exactly now: remove it from the known failures (" << k.reason << ")";
        return;
    }
    EXPECT_EQ(OutOfOrder(out.shown, want), 0u) << "shown pictures that are not the reference pictures";
    EXPECT_EQ(out.shown.size() + out.skipped, want.size()) << "every picture is output once";
    EXPECT_GT(out.checks.checks(), 0u);
    EXPECT_EQ(out.checks.failed(), 0u) << out.checks.Report();
    EXPECT_EQ(out.failed_executes, 0u);
}

std::vector<SubmitCase> NoLoopFilterCases() {
    static std::vector<std::string> files;
    if (files.empty())
        for (const CorpusEntry& e : LoadManifest()) {
            const bool groups = e.features.find("FMO") != std::string::npos || e.features.rfind("ASO", 0) == 0;
            if (groups || !ReadFrameMd5s(e.file, "ref-nolf").empty()) files.push_back(e.file);
        }
    std::vector<SubmitCase> v;
    for (const AccelMode* m : {&kDxva2Mb, &kDxva1Mb})
        for (const std::string& f : files) v.push_back({f.c_str(), m});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Streams, PictureParaNoLoopFilterCorpus, testing::ValuesIn(NoLoopFilterCases()),
                         [](const testing::TestParamInfo<SubmitCase>& i) {
                             std::string mode = i.param.mode->name;
                             std::replace(mode.begin(), mode.end(), '-', '_');
                             return mode + "_" + CorpusTestName(i.param.file);
                         });

// The first picture's submission when the accelerator fails: the frame begun is ended,
// every buffer obtained is released, BeginFrame is asked again only a bounded number of
// times while it answers E_PENDING, and a picture not executed is hidden with the
// failed-Execute line and event 4; the pictures shown after it are reference pictures.
TEST(PictureParaSubmission, FailuresEndWhatWasBegunAndHideThePicture) {
    using Names = std::vector<std::string>;
    const Names picture = {"BeginFrame", "GetBuffer:0", "GetBuffer:5", "GetBuffer:1",
                           "GetBuffer:7", "GetBuffer:2", "ReleaseBuffer:0", "ReleaseBuffer:5",
                           "ReleaseBuffer:1", "ReleaseBuffer:7", "ReleaseBuffer:2", "Execute",
                           "EndFrame"};
    auto with = [](Names head, const Names& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // 1 + 1000 answers E_PENDING, then the next picture's first.
    const Names pending_bound = with(Names(1001, "BeginFrame"), picture);
    const struct {
        const char* name;
        AccelFault fault;
        Names calls;          // up to the first EndFrame (DXVA2)
        HRESULT hidden_with;  // S_OK: the first picture is shown
        const AccelMode* mode = &kDxva2Mb;
    } cases[] = {
        {"no fault", {.call = "none"}, picture, S_OK},
        {"Execute fails", {.call = "Execute"}, picture, E_FAIL},
        {"BeginFrame fails: nothing obtained, nothing ended", {.call = "BeginFrame"}, with({"BeginFrame"}, picture), E_FAIL},
        {"BeginFrame pending twice", {.call = "BeginFrame", .times = 2, .result = E_PENDING}, with({"BeginFrame", "BeginFrame"}, picture), S_OK},
        {"BeginFrame pending past the bound", {.call = "BeginFrame", .times = 1001, .result = E_PENDING}, pending_bound, E_PENDING},
        {"residual buffer refused twice",
         {.call = "GetBuffer", .type = 2, .times = 2},
         {"BeginFrame", "GetBuffer:0", "GetBuffer:5", "GetBuffer:1", "GetBuffer:7", "GetBuffer:2", "GetBuffer:2",
          "ReleaseBuffer:0", "ReleaseBuffer:5", "ReleaseBuffer:1", "ReleaseBuffer:7", "EndFrame"},
         E_FAIL},
        {"macroblock control buffer too short",
         {.call = "GetBuffer", .type = 1, .result = S_OK, .short_size = 64},
         {"BeginFrame", "GetBuffer:0", "GetBuffer:5", "GetBuffer:1", "ReleaseBuffer:0", "ReleaseBuffer:5",
          "ReleaseBuffer:1", "EndFrame"},
         E_FAIL},
        {"DXVA1: no fault", {.call = "none"}, {}, S_OK, &kDxva1Mb},
        {"DXVA1: Execute fails", {.call = "Execute"}, {}, E_FAIL, &kDxva1Mb},
        {"DXVA1: BeginFrame fails", {.call = "BeginFrame"}, {}, E_FAIL, &kDxva1Mb},
        {"DXVA1: BeginFrame pending twice", {.call = "BeginFrame", .times = 2, .result = E_PENDING}, {}, S_OK, &kDxva1Mb},
        {"DXVA1: BeginFrame pending past the bound", {.call = "BeginFrame", .times = 1001, .result = E_PENDING}, {}, E_PENDING, &kDxva1Mb},
    };
    CorpusEntry e;
    e.file = "baseline_cavlc_nodeblock.264";
    e.width = 176, e.height = 144;
    const std::vector<std::string> want = ReadFrameMd5s(e.file, "ref-nolf");
    ASSERT_FALSE(want.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, std::chrono::seconds(60));
        RunOutput out;
        Decode(e, ReadStreamFile(e.file), true, &out, &c.fault, *c.mode);
        const bool dxva1 = c.mode == &kDxva1Mb;
        if (!dxva1) {
            EXPECT_EQ(out.calls, c.calls);
        } else {
            // The first picture's BeginFrame calls: one, or 1 + 1000 at most while it is pending.
            const auto first = std::find(out.calls.begin(), out.calls.end(), "BeginFrame");
            const auto after = std::find_if(first, out.calls.end(), [](const std::string& n) { return n != "BeginFrame"; });
            const bool pending = c.fault.call == "BeginFrame" && c.fault.result == E_PENDING;
            EXPECT_EQ(uint32_t(after - first), pending ? std::min(c.fault.times + 1, 1001u) : 1u);
        }
        EXPECT_EQ(out.checks.protocol(), 0u) << out.checks.Report();
        EXPECT_EQ(out.shown.size() + out.skipped, want.size());
        EXPECT_EQ(OutOfOrder(out.shown, want), 0u);
        // The class's decode order count starts at 2.
        char line[96];
        std::snprintf(line, sizeof(line), "[HW] DOC=2. Skipped: DXVA%d Execute() failed, hr = 0x%x.", dxva1 ? 1 : 2,
                      uint32_t(c.hidden_with));
        const bool hidden = c.hidden_with != S_OK;
        EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), std::string(line)), hidden ? 1 : 0);
        EXPECT_EQ(out.failed_executes, hidden ? 1u : 0u);
        if (hidden) {
            EXPECT_TRUE(out.shown.empty() || out.shown[0] != want[0]) << "the first picture is not shown";
        } else {
            EXPECT_EQ(out.shown, want);
        }
    }
}

// The host's routines around each picture: A(1) and B before an intra picture (DXVA2:
// IntraPicFlag; DXVA1: an IDR picture), A(0) before the others, and the copy routine on
// the intra residual regions (DXVA2: the two regions of every picture; DXVA1: the intra
// residual buffers as they are sent); the pictures are shown as without the routines.
TEST(PictureParaSubmission, HostRoutinesFrameEachPicture) {
    using Names = std::vector<std::string>;
    const struct {
        const AccelMode* mode;
        Names first;  // the routines and frames from the start (runs of copies as one "Copy*" for DXVA1)
    } cases[] = {
        {&kDxva2Mb, {"State:1", "Notify", "BeginFrame", "Copy", "Copy", "EndFrame", "State:0", "BeginFrame"}},
        {&kDxva1Mb, {"State:1", "Notify", "BeginFrame", "Copy*", "EndFrame", "State:0", "BeginFrame"}},
    };
    const std::string file = "baseline_cavlc_nodeblock.264";
    const std::vector<std::string> want = ReadFrameMd5s(file, "ref-nolf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode->name);
        Watchdog watchdog(file, std::chrono::seconds(60));
        AccelRunSettings settings;
        settings.emulate = true;
        settings.picture_parallel = true;
        AcceleratedRun run(*c.mode, settings);
        ASSERT_TRUE(run.handle());
        const HostCallbackTable table = run.kit().OutputInfo(false);
        HwDec_SetHostCallbacks(run.handle(), &table);
        std::vector<std::string> shown;
        FeedTakingPictures(run.handle(), ReadStreamFile(file), [&](const HwDecodeRecord& r) {
            if (r.result == 1) shown.push_back(KitPictureMd5(run.kit().Planes(uint32_t(r.surface_index)), 176, 144));
        });
        EXPECT_EQ(shown, want);
        Names seen;
        for (const AccelCall& call : run.kit().Log()) {
            std::string name = call.name;
            if (name.rfind("Output", 0) == 0) name = name.substr(6);
            if (name == "State") name += ":" + std::to_string(call.args[0]);
            if (name == "Copy" && c.mode == &kDxva1Mb) {
                if (!seen.empty() && seen.back() == "Copy*") continue;
                name = "Copy*";
            }
            if (name == "State:0" || name == "State:1" || name == "Notify" || name.rfind("Copy", 0) == 0 ||
                name == "BeginFrame" || name == "EndFrame")
                seen.push_back(name);
        }
        ASSERT_GE(seen.size(), c.first.size());
        EXPECT_EQ(Names(seen.begin(), seen.begin() + c.first.size()), c.first);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "State:1"), 1) << "one intra picture";
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "State:0") + 1, std::count(seen.begin(), seen.end(), "BeginFrame"));
        EXPECT_EQ(run.kit().Checks().failed(), 0u) << run.kit().Checks().Report();
    }
}

// The end of the stream (request 3) returns once every queued picture was executed.
TEST(PictureParaSubmission, EndOfStreamReturnsOnceEveryPictureIsExecuted) {
    const std::string file = "baseline_cavlc_nodeblock.264";
    const std::vector<std::string> want = ReadFrameMd5s(file, "ref-nolf");
    Watchdog watchdog(file, std::chrono::seconds(60));
    AccelRunSettings settings;
    settings.picture_parallel = true;
    AcceleratedRun run(kDxva2Mb, settings);
    ASSERT_TRUE(run.handle());
    uint32_t out = 0;
    auto take = [&](uint32_t request) {
        for (;;) {
            HwDecodeRecord r{};
            r.request = request;
            HwDec_DecodeNalu(run.handle(), &r);
            if (!r.picture_returned) return;
            ++out;
            HwDec_EndOutputFrame(run.handle(), uint32_t(r.surface_index));
        }
    };
    for (const std::vector<uint8_t>& unit : StartCodeUnits(ReadStreamFile(file))) {
        FeedUnit(run.handle(), unit);
        take(1);
    }
    const size_t before = run.kit().Calls("Execute").size();
    EXPECT_LT(before, want.size()) << "pictures still queued at the end of the stream";
    EndStream(run.handle());
    EXPECT_EQ(run.kit().Calls("Execute").size(), want.size());
    EXPECT_EQ(run.kit().Calls("EndFrame").size(), want.size());
    take(2);
    EXPECT_EQ(out, want.size());
    EXPECT_EQ(run.kit().Checks().protocol(), 0u) << run.kit().Checks().Report();
}

}  // namespace
