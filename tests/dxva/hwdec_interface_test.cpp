// The accelerated handle interface: creation of either class, what creation takes from
// the configuration, null handles, the decode-mode delays and the object's threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dxva/adapter_probe.h"
#include "dxva/hwdec_api.h"
#include "dxva/picture_para_decoder.h"
#include "dxva/slice_para_decoder.h"
#include "platform/display_adapters.h"
#include "platform/dxva1_accelerator.h"
#include "platform/dxva2_config.h"
#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"
#include "support/process_threads.h"

namespace {

void NoCallback(void*, uint32_t, void*) {}
// Only its address matters here: Config puts it in the routine words of the host table, so that
// those entries are not null.
int32_t HostRoutine() { return 0; }

// Creation parameters together with everything they point to. params holds the addresses of this
// object's own members, so a copied Config would still point into the one it was copied from; each
// test builds its own in place and keeps it until the handle is deleted.
struct Config {
    DXVA2_ConfigPictureDecode dxva2{};
    DXVA_ConfigPictureDecode dxva1{};
    HostAccelCallbacks host{};
    int context = 0;
    AcceleratorInitParams params{};
    // Fills in all the sources whatever the mode is; the mode bits (1 DXVA1, 2 DXVA2, 4 host
    // callbacks) then decide which of them creation uses. A test changes single fields after this
    // and before HwDec_Create.
    Config(uint32_t kind, uint32_t mode) {
        params.kind = kind;
        params.mode = mode;
        params.dxva2_config = &dxva2;
        params.dxva1_config = &dxva1;
        params.surface_count = 8;
        params.callback = &NoCallback;
        params.callback_context = &context;
        params.host_accel = &host;
        // The host table is written as pointer-sized words. Word 1 is its version, 5 being the one
        // creation accepts, and words 4, 5, 6, 9 and 10 hold routines; the rest stay zero.
        // HostAccelCallbacks must be at least these eleven words long for the copy to fit.
        uintptr_t words[11] = {};
        words[1] = 5;
        for (int w : {4, 5, 6, 9, 10}) words[w] = reinterpret_cast<uintptr_t>(&HostRoutine);
        std::memcpy(&host, words, sizeof(words));
    }
    // The index counts pointer-sized words, as in the constructor, not bytes. It must lie inside
    // the table, and the change must come before creation to have an effect on it.
    void SetWord(int w, uintptr_t v) { reinterpret_cast<uintptr_t*>(&host)[w] = v; }
};

// Each case starts from a Config that creation accepts and spoils at most one thing, so that a
// failure can be put down to that one change. Success must give a handle of the requested kind,
// failure a null one.
TEST(HwDecInterface, CreationResults) {
    struct Case {
        const char* name;
        uint32_t kind, mode;
        int word;  // host table word to change (-1 none)
        uintptr_t value;
        bool null_context;
        int32_t result;
        uint32_t surfaces = 8;
    };
    // A row that leaves out the last value gets 8 surfaces. The host table rows change one word
    // each: word 1 from version 5 to 4, or word 9, the render routine, to null. The last row shows
    // that zero surfaces are refused only when a mode bit is set: mode 0 is created without any.
    const Case cases[] = {
        {"slice-parallel DXVA2", 0, 2, -1, 0, false, 0},
        {"picture-parallel DXVA1", 1, 1, -1, 0, false, 0},
        {"host callbacks", 0, 4, -1, 0, false, 0},
        {"host table version 4", 0, 4, 1, 4, false, kQbFail},
        {"host table without its render routine", 0, 4, 9, 0, false, kQbFail},
        {"host callbacks without a callback context", 0, 4, -1, 0, true, kQbFail},
        {"no mode bit at all", 0, 0, -1, 0, false, 0},
        // Every picture would wait for a surface.
        {"slice-parallel DXVA2 without surfaces", 0, 2, -1, 0, false, kQbFail, 0},
        {"picture-parallel DXVA1 without surfaces", 1, 1, -1, 0, false, kQbFail, 0},
        {"host callbacks without surfaces", 0, 4, -1, 0, false, kQbFail, 0},
        {"no mode bit, no surfaces", 1, 0, -1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg(c.kind, c.mode);
        if (c.word >= 0) cfg.SetWord(c.word, c.value);
        if (c.null_context) cfg.params.callback_context = nullptr;
        cfg.params.surface_count = c.surfaces;
        // A non-null start value, so that a null handle after a failure proves that HwDec_Create
        // wrote it.
        HwDecoderHandle* h = reinterpret_cast<HwDecoderHandle*>(0x1);
        EXPECT_EQ(HwDec_Create(&cfg.params, &h), c.result);
        if (c.result == 0) {
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->kind, c.kind);
        } else {
            EXPECT_EQ(h, nullptr);
        }
        // Failed cases pass null here, which HwDec_Delete accepts.
        HwDec_Delete(h);
    }
    HwDecoderHandle* h = reinterpret_cast<HwDecoderHandle*>(0x1);
    EXPECT_EQ(HwDec_Create(nullptr, &h), 1);
    EXPECT_EQ(h, nullptr);
}

// The slice-parallel object runs two slice workers and the DXVA2 execute thread, the
// picture-parallel one three picture workers and the submission thread, from creation
// to deletion; a creation that fails leaves none running.
TEST(HwDecInterface, ThreadsOfEachClass) {
    struct Case {
        const char* name;
        uint32_t kind, mode;
        int version;  // host table version (-1: as made)
        size_t threads;
    };
    // The failing row uses host callbacks with table version 4, which creation refuses, so no
    // thread may remain on top of the count taken before.
    const Case cases[] = {
        {"slice-parallel", 0, 2, -1, 3},
        {"picture-parallel", 1, 1, -1, 4},
        {"a failed creation", 0, 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg(c.kind, c.mode);
        if (c.version >= 0) cfg.SetWord(1, uintptr_t(c.version));
        // Taken before creation, so that threads the test process already has cancel out of both
        // comparisons.
        const size_t before = ProcessThreads();
        HwDecoderHandle* h = nullptr;
        // The result is not checked because the last case is meant to fail; its handle is null
        // when it reaches HwDec_Delete.
        HwDec_Create(&cfg.params, &h);
        // A failed creation joins the threads it had started before it returns.
        EXPECT_EQ(ThreadsOnceSettled(before + c.threads), before + c.threads);
        HwDec_Delete(h);
        EXPECT_EQ(ThreadsOnceSettled(before), before);
    }
}

// The mode bits choose whose raw value the decoder keeps. The two structures are given different
// values wherever a bit selects one, so reading the wrong one shows: with mode 3, DXVA2 says 1 and
// DXVA1 says 2, and 1 is expected. Host callbacks read neither: both are 0 and the result is 2.
TEST(HwDecInterface, ConfigurationValueByModeBits) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t dxva2_raw, dxva1_raw;
        uint32_t expected;
    };
    const Case cases[] = {
        {"DXVA2 macroblocks", 2, 0, 1, 0},
        {"DXVA2 long slice control", 2, 1, 0, 1},
        {"DXVA1 short slice control", 1, 0, 2, 2},
        {"both bits: the DXVA2 value", 3, 1, 2, 1},
        {"host callbacks: short slice control", 4, 0, 0, 2},
    };
    // An empty adapter list keeps the amd_adapter() check below independent of the machine's
    // graphics card.
    SetDisplayAdaptersOverride({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg(0, c.mode);
        cfg.dxva2.ConfigBitstreamRaw = c.dxva2_raw;
        cfg.dxva1.bConfigBitstreamRaw = uint8_t(c.dxva1_raw);
        HwDecoderHandle* h = nullptr;
        ASSERT_EQ(HwDec_Create(&cfg.params, &h), 0);
        // The handle's object has no type of its own; this cast holds because every case here
        // creates kind 0.
        auto* d = static_cast<CH264DXVASliceParaDecoder*>(h->object);
        EXPECT_EQ(d->config_bitstream_raw(), c.expected);
        EXPECT_EQ(d->amd_adapter(), 0u);
        HwDec_Delete(h);
    }
    ClearDisplayAdaptersOverride();
}

TEST(HwDecInterface, AmdProbeLooksAtThePrimaryAdapterOnly) {
    struct Case {
        const char* name;
        std::vector<DisplayAdapter> adapters;
        uint32_t dxva2_raw;
        uint32_t amd;
    };
    // The flag marks the primary adapter, and VEN_1002 is AMD's PCI vendor number. The third row
    // has the primary adapter second in the list, so looking at the first entry alone would miss
    // it. The cut identifier lacks the last digit of the vendor number and must not match.
    const Case cases[] = {
        {"primary AMD", {{true, "PCI\\VEN_1002&DEV_67DF"}}, 1, 1},
        {"AMD, but not the primary one", {{true, "PCI\\VEN_10DE&DEV_1B80"}, {false, "PCI\\VEN_1002&DEV_67DF"}}, 1, 0},
        {"primary AMD after another adapter", {{false, "PCI\\VEN_8086&DEV_3E92"}, {true, "PCI\\VEN_1002&DEV_67DF"}}, 1, 1},
        {"a cut identifier", {{true, "PCI\\VEN_100"}}, 1, 0},
        {"no adapter", {}, 1, 0},
        {"macroblock configuration: no probe", {{true, "PCI\\VEN_1002&DEV_67DF"}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In place before creation, because the probe's result is read straight after it.
        SetDisplayAdaptersOverride(c.adapters);
        Config cfg(0, 2);
        cfg.dxva2.ConfigBitstreamRaw = c.dxva2_raw;
        HwDecoderHandle* h = nullptr;
        ASSERT_EQ(HwDec_Create(&cfg.params, &h), 0);
        EXPECT_EQ(static_cast<CH264DXVASliceParaDecoder*>(h->object)->amd_adapter(), c.amd);
        HwDec_Delete(h);
    }
    ClearDisplayAdaptersOverride();
}

// Calls on a null handle return 0, except HwDec_SetFlushing, which returns -1. A 0 from
// HwDec_GetFreeSurface therefore does not prove that a surface was lent: here the caller's
// variable keeps its 7.
TEST(HwDecInterface, NullHandles) {
    uint32_t surface = 7;
    HwDecodeRecord record{};
    HostCallbackTable table{};
    EXPECT_EQ(HwDec_DecodeNalu(nullptr, &record), 0);
    EXPECT_EQ(HwDec_ResetFrameManager(nullptr), 0);
    EXPECT_EQ(HwDec_SetSkipFlag(nullptr), 0);
    EXPECT_EQ(HwDec_Delete(nullptr), 0);
    EXPECT_EQ(HwDec_GetFreeSurface(nullptr, &surface), 0);
    EXPECT_EQ(surface, 7u);
    EXPECT_EQ(HwDec_ReleaseSurface(nullptr, 1), 0);
    EXPECT_EQ(HwDec_EndOutputFrame(nullptr, 1), 0);
    EXPECT_EQ(HwDec_ResetDecodingState(nullptr), 0);
    EXPECT_EQ(HwDec_SetFlushing(nullptr, 0), -1);
    EXPECT_EQ(HwDec_SetFlushing(nullptr, 1), -1);
    EXPECT_EQ(HwDec_SetHostCallbacks(nullptr, &table), 0);
    EXPECT_EQ(HwDec_SetCallbackBypass(nullptr, 1), 0);
    EXPECT_EQ(HwDec_SetMvcOutput(nullptr, 1), 0);
    EXPECT_EQ(HwDec_SetIntelPrivateGuid(nullptr, 0), 0);
    EXPECT_EQ(HwDec_SetDecodeMode(nullptr, 1), 0);
}

TEST(HwDecInterface, DecodeModeDelaysAndSliceParallelOptions) {
    struct Case {
        uint32_t kind, mode;
        int32_t delay;
    };
    // The mode here is the argument of HwDec_SetDecodeMode, not the creation mode bits, which are
    // 1 throughout. The same value means different delays in the two classes: mode 1 gives 2
    // pictures for slice-parallel and 8 for picture-parallel. Mode 7 gives slice-parallel the same
    // 5 as mode 0.
    const Case cases[] = {{0, 0, 5}, {0, 1, 2}, {0, 2, 1}, {0, 7, 5}, {1, 0, 8}, {1, 1, 8}, {1, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode);
        Config cfg(c.kind, 1);
        cfg.dxva1.bConfigBitstreamRaw = 1;  // a macroblock configuration takes no two-view output
        HwDecoderHandle* h = nullptr;
        ASSERT_EQ(HwDec_Create(&cfg.params, &h), 0);
        // The cast must follow the kind, as the two classes are unrelated to the handle's untyped
        // object. The reference points into the decoder and ends with HwDec_Delete.
        FrameManager& fm = c.kind == 0 ? static_cast<CH264DXVASliceParaDecoder*>(h->object)->frame_manager()
                                       : static_cast<CH264DXVAPictureParaDecoder*>(h->object)->frame_manager();
        EXPECT_EQ(fm.output_delay(), c.kind == 0 ? 5 : 8);  // as constructed
        EXPECT_EQ(HwDec_SetDecodeMode(h, c.mode), 0);
        EXPECT_EQ(fm.output_delay(), c.delay);
        // The slice-parallel options; a picture-parallel handle takes them and does nothing.
        EXPECT_EQ(HwDec_SetMvcOutput(h, 1), 0);
        EXPECT_EQ(HwDec_SetCallbackBypass(h, 1), 0);
        EXPECT_EQ(HwDec_SetIntelPrivateGuid(h, 0), 0);
        if (c.kind == 0) {
            auto* d = static_cast<CH264DXVASliceParaDecoder*>(h->object);
            EXPECT_EQ(d->mvc_output(), 1u);
            EXPECT_EQ(d->callback_bypass(), 1u);
            EXPECT_EQ(d->private_guid(), 0u);
        }
        HwDec_Delete(h);
    }
}

TEST(HwDecInterface, LentSurfacesUntilNoneIsFree) {
    Config cfg(0, 2);
    cfg.params.surface_count = 3;
    HwDecoderHandle* h = nullptr;
    ASSERT_EQ(HwDec_Create(&cfg.params, &h), 0);
    auto* d = static_cast<CH264DXVASliceParaDecoder*>(h->object);
    // No stream is fed in this test, so it sets up the frame manager itself before asking for
    // surfaces.
    d->frame_manager().ResetManager(2, 2, 16, 1, 1);
    uint32_t s = 99;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(HwDec_GetFreeSurface(h, &s), 0);
        EXPECT_EQ(s, i);
    }
    // The loop left 2 in s; a fresh value shows that the refused request, result 11, writes
    // nothing.
    s = 99;
    EXPECT_EQ(HwDec_GetFreeSurface(h, &s), 11);
    EXPECT_EQ(s, 99u);
    // With 0, 1 and 2 all lent, giving back the middle one leaves 1 as the only surface the next
    // request can return.
    EXPECT_EQ(HwDec_ReleaseSurface(h, 1), 0);
    EXPECT_EQ(HwDec_GetFreeSurface(h, &s), 0);
    EXPECT_EQ(s, 1u);
    HwDec_Delete(h);
}

// Each object runs its threads from creation to deletion: many cycles, fed a picture
// and then ended or left open, leave nothing running (the sanitizer runs check for
// leaks and races).
TEST(HwDecInterface, ManyCreateFeedDeleteCycles) {
    SpsSyntax sps = FixtureSps(77);
    PpsSyntax pps;
    pps.entropy_coding_mode_flag = 0;
    SliceSpec idr;
    idr.idr = true;
    // Parameter sets come first, since the slice refers to them.
    const std::vector<std::vector<uint8_t>> units = {AnnexBSps(sps), AnnexBPps(pps), SliceNal(idr)};
    for (int i = 0; i < 1000; ++i) {
        // Every third cycle is picture-parallel and every odd one is ended, so six cycles cover
        // both classes both ways: cycle 2 is picture-parallel left open, cycle 5 picture-parallel
        // ended.
        Config cfg(uint32_t(i % 3 == 2), 2);
        cfg.dxva2.ConfigBitstreamRaw = 1;
        HwDecoderHandle* h = nullptr;
        ASSERT_EQ(HwDec_Create(&cfg.params, &h), 0);
        // Each unit is copied on purpose of the loop's by-value variable: the record points at the
        // copy, which lasts for this one call, and units keeps the same bytes for the next cycle.
        for (std::vector<uint8_t> unit : units) {
            HwDecodeRecord r{};
            r.data = unit.data();
            r.size = uint32_t(unit.size());
            r.time = -1;
            HwDec_DecodeNalu(h, &r);
        }
        // Odd cycles send the end request, a record with no data, then switch flushing on and off
        // again, so that deletion also follows a flush.
        if (i % 2) {
            HwDecodeRecord end{};
            end.request = 3;
            HwDec_DecodeNalu(h, &end);
            HwDec_SetFlushing(h, 1);
            HwDec_SetFlushing(h, 0);
        }
        HwDec_Delete(h);  // with the picture still open on every other cycle
    }
}

}  // namespace
