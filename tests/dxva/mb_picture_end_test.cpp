// Pictures of the slice-parallel decoder's macroblock configurations at their start and
// end, made of slices the host decodes (I_16x16 macroblocks, skip runs): what the host's
// output is told at a DXVA1 picture start; the DXVA1 previous-intra flag, which every
// slice's end resets; the rule that lets a few missing macroblocks through and fails a
// picture with more, with the error recovery a failed reference picture starts; a failed
// type-3 request and failed DXVA1 submissions, seen from the decoder's outside (the
// picture's fate, the log lines, the host's events, every buffer given back).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "accel_run.h"
#include "platform/dxva1_accelerator.h"
#include "platform/dxva1_mb_records.h"
#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"
#include "support/scoped_trace.h"
#include "support/watchdog.h"

namespace {

const AccelMode kDxva1Mb = {"dxva1-mb", 1, 0};
const AccelMode kDxva2Mb = {"dxva2-mb", 2, 0};

// A picture: 'I' IDR, 'i' I, 'P' reference P, 'p' non-reference P; its slices' first
// macroblocks and slice types (I or P by kind when none is given) and the macroblocks
// decoded (-1: the whole picture from the first slice on).
struct Pic {
    char kind;
    int32_t mbs = -1;
    std::vector<uint32_t> first_mbs = {0};
    std::vector<uint32_t> slice_types = {};
};

struct Size {
    uint32_t width_mbs, height_mbs;
};

std::vector<uint8_t> Stream(Size size, const std::vector<Pic>& pics) {
    SpsSyntax sps = FixtureSps(77);
    sps.pic_width_in_mbs_minus1 = size.width_mbs - 1;
    sps.pic_height_in_map_units_minus1 = size.height_mbs - 1;
    sps.max_num_ref_frames = 2;
    PpsSyntax pps;
    pps.entropy_coding_mode_flag = 0;
    std::vector<uint8_t> out = AnnexBSps(sps);
    const std::vector<uint8_t> p = AnnexBPps(pps);
    out.insert(out.end(), p.begin(), p.end());
    const uint32_t n = size.width_mbs * size.height_mbs;
    uint32_t frame_num = 0;
    for (size_t i = 0; i < pics.size(); ++i) {
        const Pic& pic = pics[i];
        if (i > 0 && pics[i - 1].kind != 'p') ++frame_num;
        if (pic.kind == 'I') frame_num = 0;
        for (size_t k = 0; k < pic.first_mbs.size(); ++k) {
            SliceSpec s;
            s.idr = pic.kind == 'I';
            s.frame_num = frame_num & 15;
            s.nal_ref_idc = pic.kind == 'p' ? 0 : 2;
            const bool intra = pic.kind == 'I' || pic.kind == 'i';
            s.slice_type = k < pic.slice_types.size() ? pic.slice_types[k] : intra ? 7
                                                                                   : 5;
            s.first_mb = pic.first_mbs[k];
            // To the next slice's first macroblock, or (a slice that starts again) the end.
            const uint32_t end =
                k + 1 < pic.first_mbs.size() && pic.first_mbs[k + 1] > s.first_mb ? pic.first_mbs[k + 1] : n;
            s.macroblocks = int32_t(end - s.first_mb);
            if (pic.mbs >= 0) s.macroblocks = std::min(s.macroblocks, pic.mbs - int32_t(s.first_mb));
            const std::vector<uint8_t> unit = SliceNal(s);
            out.insert(out.end(), unit.begin(), unit.end());
        }
    }
    return out;
}

struct Outcome {
    std::vector<uint32_t> flags;  // display flag of each picture, in output order
    std::vector<std::string> lines;
    uint32_t pictures_done = 0;    // events 1
    uint32_t failed_executes = 0;  // events 4
    std::vector<AccelCall> calls;
    AccelChecks checks;
    std::vector<Dxva1MbSeen> seen;  // DXVA1: the macroblocks of the last picture
    bool Logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// emulate: the accelerator makes the pictures (DXVA1: Outcome::seen).
Outcome DecodeThrough(const AccelMode& mode, const std::vector<uint8_t>& stream, const AccelFault* fault = nullptr,
                      bool output_info = false, bool emulate = false) {
    Outcome out;
    ScopedTrace trace(4);
    AccelRunSettings settings;
    settings.emulate = emulate;
    AcceleratedRun run(mode, settings);
    if (!run.handle()) return out;
    HostCallbackTable table = run.kit().OutputInfo(false);
    if (output_info) HwDec_SetHostCallbacks(run.handle(), &table);
    if (fault) run.kit().Inject(*fault);
    FeedTakingPictures(run.handle(), stream, [&](const HwDecodeRecord& r) { out.flags.push_back(r.result); });
    out.pictures_done = run.pictures_done();
    out.failed_executes = run.failed_executes();
    out.calls = run.kit().Log();
    out.checks = run.kit().Checks();
    out.seen = run.kit().Dxva1MacroblocksSeen();
    std::lock_guard<std::mutex> g(trace.rec().lock);
    for (const TraceLine& l : trace.rec().lines) out.lines.push_back(l.text);
    return out;
}

std::string GopLine(int32_t doc, int32_t gop, int32_t error) {
    return "[HW] DOC=" + std::to_string(doc) + ". Skipped: m_gop_error(" + std::to_string(gop) +
           ") or m_decoding_error(" + std::to_string(error) + ").";
}

// At the start of each DXVA1 macroblock picture, before its frame begins, the host's
// output hears once whether the picture begins with an I slice: A(1) then B, else A(0).
TEST(MacroblockPictureStart, Dxva1TellsTheHostWhetherThePictureBeginsIntra) {
    const std::vector<Pic> pics = {
        {'I'},
        {'P'},
        {'i'},
        {'P', -1, {0, 50}, {5, 7}},
        {'i', -1, {0, 50}, {7, 5}},
        {'P'},
    };
    // The first slice decides: P then I is told not intra, I then P intra.
    const std::vector<std::vector<std::string>> want = {
        {"OutputState(1)", "OutputNotify"},
        {"OutputState(0)"},
        {"OutputState(1)", "OutputNotify"},
        {"OutputState(0)"},
        {"OutputState(1)", "OutputNotify"},
        {"OutputState(0)"},
    };
    Watchdog watchdog("picture start", std::chrono::seconds(60));
    const Outcome out = DecodeThrough(kDxva1Mb, Stream({11, 9}, pics), nullptr, true);
    std::vector<std::vector<std::string>> told;
    std::vector<std::string> since_end;
    for (const AccelCall& c : out.calls) {
        if (c.name == "OutputState") since_end.push_back("OutputState(" + std::to_string(c.args[0]) + ")");
        if (c.name == "OutputNotify") since_end.push_back("OutputNotify");
        if (c.name == "BeginFrame") told.push_back(since_end);
        if (c.name == "BeginFrame" || c.name == "EndFrame") since_end.clear();
    }
    EXPECT_TRUE(since_end.empty()) << "after the last frame";
    EXPECT_EQ(told, want);
    EXPECT_EQ(out.flags, std::vector<uint32_t>(pics.size(), 1u));
    EXPECT_EQ(out.checks.protocol(), 0u) << out.checks.Report();
}

// DXVA1 records carry the previous-intra flag (8) when the macroblock their worker wrote
// before was intra and no picture record went out since: every slice ends with one, so
// the flag never crosses into the next slice, whichever worker decodes it; a full intra
// set (4 macroblocks in a picture of 99) sends one too.
TEST(MacroblockSliceEnd, Dxva1PreviousIntraFlagEndsWithEverySlice) {
    struct Case {
        const char* name;
        Pic picture;
        std::vector<uint8_t> flags;  // bit 3 of each macroblock's records, by address
    };
    auto fill = [](std::vector<uint8_t> head) {
        head.resize(99, 0);  // the inter macroblocks that follow
        return head;
    };
    const Case cases[] = {
        {"I slice of 3, then P", {'i', -1, {0, 3}, {7, 5}}, fill({0, 8, 8})},
        {"I, P, I slices of 3", {'i', -1, {0, 3, 6, 9}, {7, 5, 7, 5}}, fill({0, 8, 8, 0, 0, 0, 0, 8, 8})},
        {"two I slices of 3: no flag into the second", {'i', -1, {0, 3, 6}, {7, 7, 5}}, fill({0, 8, 8, 0, 8, 8})},
        {"an I slice of 6: the fourth fills the intra set", {'i', -1, {0, 6}, {7, 5}}, fill({0, 8, 8, 8, 0, 8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, std::chrono::seconds(60));
        const Outcome out = DecodeThrough(kDxva1Mb, Stream({11, 9}, {{'I'}, c.picture}), nullptr, false, true);
        std::vector<uint8_t> flags(99, 0xFF);
        for (const Dxva1MbSeen& m : out.seen)
            if (m.mb_x < 11 && m.mb_y < 9) flags[11 * m.mb_y + m.mb_x] = m.flags & kDxva1MbPreviousIntra;
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(out.seen.size(), 99u) << "every macroblock once";
        EXPECT_EQ(out.checks.failed(), 0u) << out.checks.Report();
    }
}

// A host-macroblock picture may lack a few macroblocks (missing <= done >> 7); more fail
// it. A failed reference picture hides the pictures after it until the second intra-only
// picture (shown again) or an intra-only IDR picture; a failed non-reference picture
// hides only itself. Both macroblock configurations.
TEST(MacroblockPictureEnd, MissingMacroblocksFailAPictureBeyondOneIn128Done) {
    const Size hd = {120, 68};  // 8160 macroblocks
    const Size cif = {11, 9};   // 99
    struct Case {
        const char* name;
        Size size;
        std::vector<Pic> pics;
        std::vector<uint32_t> flags;
        uint32_t dropped_lines;  // the m_gop_error / m_decoding_error line
    };
    const Case cases[] = {
        {"8100 of 8160 done: 60 missing, 8100 >> 7 = 63", hd, {{'I', 8100}, {'P'}}, {1, 1}, 0},
        {"8097 done: 63 missing, the most let through", hd, {{'I', 8097}, {'P'}}, {1, 1}, 0},
        {"8096 done: 64 missing, 8096 >> 7 = 63", hd, {{'I', 8096}, {'P'}}, {2, 2}, 2},
        {"8090 done: 70 missing", hd, {{'I', 8090}, {'P'}}, {2, 2}, 2},
        {"a failed reference picture: hidden until the second intra-only picture",
         cif,
         {{'I', 98}, {'P'}, {'i'}, {'P'}, {'i'}, {'P'}},
         {2, 2, 2, 2, 1, 1},
         4},
        {"an intra-only IDR picture ends the hiding", cif, {{'I', 98}, {'P'}, {'I'}, {'P'}}, {2, 2, 1, 1}, 2},
        {"98 of 99 done: 1 missing, 98 >> 7 = 0", cif, {{'I', 98}, {'P'}}, {2, 2}, 2},
        {"a non-reference picture hides only itself", cif, {{'I'}, {'P'}, {'p', 90}, {'P'}}, {1, 1, 2, 1}, 1},
    };
    for (const AccelMode& mode : {kDxva1Mb, kDxva2Mb}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            Watchdog watchdog(c.name, std::chrono::seconds(120));
            const Outcome out = DecodeThrough(mode, Stream(c.size, c.pics));
            EXPECT_EQ(out.flags, c.flags);
            uint32_t lines = 0;
            for (const std::string& l : out.lines) lines += l.find("Skipped: m_gop_error(") != std::string::npos;
            EXPECT_EQ(lines, c.dropped_lines);
            if (c.flags[0] == 2) { EXPECT_TRUE(out.Logged(GopLine(0, 2, 1))) << "the first picture fails"; }
            EXPECT_EQ(out.pictures_done, c.pics.size()) << "every picture ends with event 1";
            EXPECT_EQ(out.failed_executes, 0u);
            EXPECT_EQ(out.checks.protocol(), 0u) << out.checks.Report();
        }
    }
}

// DXVA1 failures at the accelerator: a type-3 request that finds no buffer in its 1000
// passes (the first slice is not decoded), a picture record or a macroblock-control
// buffer refused as long (the picture's records are not all sent), a frame that does not
// begin. The picture is dropped with the failed-Execute line and event 4; a picture
// missing its macroblocks also fails the rule above, which hides the pictures after it
// until the second intra-only one. Every buffer obtained is released once.
TEST(MacroblockPictureEnd, Dxva1FailuresDropThePictureAndGiveEveryBufferBack) {
    const std::vector<Pic> pics = {{'I'}, {'P'}, {'P'}, {'i'}, {'P'}, {'i'}};
    struct Case {
        const char* name;
        AccelFault fault;
        std::vector<uint32_t> flags;
        bool missing;  // the first picture also fails the missing-macroblock rule
    };
    // The kit holds 8 type-3 buffers, 4 of types 1 and 2: 1000 passes over them fail.
    // clang-format off
    const Case cases[] = {
        {"type-3 request",
         {.call = "GetBuffer", .type = DXVA_RESIDUAL_DIFFERENCE_BUFFER, .times = 8000}, {2, 2, 2, 2, 2, 1}, true},
        {"picture record buffer",
         {.call = "GetBuffer", .type = DXVA_PICTURE_DECODE_BUFFER, .times = 4000}, {2, 1, 1, 1, 1, 1}, false},
        {"macroblock control buffer",
         {.call = "GetBuffer", .type = DXVA_MACROBLOCK_CONTROL_BUFFER, .times = 4000}, {2, 1, 1, 1, 1, 1}, false},
        {"BeginFrame", {.call = "BeginFrame"}, {2, 1, 1, 1, 1, 1}, false},
    };
    // clang-format on
    const std::vector<uint8_t> stream = Stream({11, 9}, pics);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, std::chrono::seconds(120));
        const Outcome out = DecodeThrough(kDxva1Mb, stream, &c.fault);
        EXPECT_EQ(out.flags, c.flags);
        EXPECT_TRUE(out.Logged("[HW] DOC=0. Skipped: DXVA1 Execute() failed, hr = 0x80004005."));
        EXPECT_EQ(out.Logged(GopLine(0, 2, 1)), c.missing);
        EXPECT_EQ(out.failed_executes, 1u) << "one failed Execute";
        EXPECT_EQ(out.pictures_done, pics.size());
        EXPECT_EQ(out.checks.protocol(), 0u) << out.checks.Report();
        // Each frame begun is ended; the pictures after the first are sent.
        uint32_t begun = 0, ended = 0;
        for (const AccelCall& call : out.calls) {
            begun += call.name == "BeginFrame" && call.result == S_OK;
            ended += call.name == "EndFrame";
        }
        EXPECT_EQ(ended, begun);
        EXPECT_EQ(begun, pics.size() - (c.fault.call == "BeginFrame" ? 1 : 0));
    }
}

}  // namespace
