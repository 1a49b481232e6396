// CH264Mgr against recording fakes of the decoders: reset, close, flush, delete, frame
// returns, surfaces and the copy of returned pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "frontend/h264_mgr.h"
#include "support/fakes/decoder_fakes.h"
#include "support/scoped_trace.h"

namespace {

// The fixture passes the address of its instance as callback context. As a fixture member it
// outlives TearDown, where the manager is deleted, so a late callback still has a live target.
struct Events {
    std::vector<std::pair<uint32_t, int32_t>> seen;  // event, first data word (or -99)
};

// A null data pointer is recorded as -99, so an event without data stays distinct from one whose
// first word is 0. Data that is present must hold at least one int32_t.
void OnEvent(void* ctx, uint32_t event, void* data) {
    static_cast<Events*>(ctx)->seen.push_back({event, data ? *static_cast<int32_t*>(data) : -99});
}

// Gives each test a fresh manager on fresh fakes. TearDown deletes the manager and then expects
// both live counts at zero, so a decoder that was neither deleted nor counted down by hand fails
// the test that left it.
class Mgr : public ::testing::Test {
protected:
    void SetUp() override {
        // The fakes are state shared between tests. Calls, hooks and live counts of an earlier
        // test have to go before the new manager is built.
        Fakes() = DecoderFakes();
        mgr = new CH264Mgr;
    }
    void TearDown() override {
        // Delete comes before the counts are read because it also deletes a decoder the manager
        // still holds.
        if (mgr) mgr->Delete();
        EXPECT_EQ(Fakes().live_sw, 0);
        EXPECT_EQ(Fakes().live_hw, 0);
    }
    // With callback false, the callback and its context both stay null from the zeroed
    // configuration. The recorded calls are cleared last, so later expectations start from an
    // empty list whatever InitDecoder called. Events already seen are kept.
    void Configure(uint32_t mode, bool callback = true) {
        DecoderConfig c{};
        c.mode_flags = mode;
        if (callback) {
            c.callback = OnEvent;
            c.callback_context = &events;
        }
        ASSERT_EQ(mgr->InitDecoder(&c), 0);
        Fakes().Clear();
    }
    // Puts a fake handle straight into the manager without the create path, which adds nothing to
    // the recorded calls. Set the mode first: it decides which kind of handle is made, and later
    // calls treat the handle by that same mode.
    void GiveDecoder() {
        if (mgr->IsAccelerated())
            mgr->m_pDecoder = MakeFakeHwDecoder();
        else
            mgr->m_pDecoder = MakeFakeSwDecoder();
    }
    // Sends a sample with null data and length 0, so the skip level can be recorded without any
    // bytes to assemble.
    void Sample(int32_t skip_level) {
        InputSample in{};
        in.skip_level = skip_level;
        in.duration = 1;
        SampleOutput out{};
        mgr->DecodeSample(&in, &out);
    }
    CH264Mgr* mgr = nullptr;
    Events events;
};

TEST_F(Mgr, ConstructionValues) {
    EXPECT_TRUE(mgr->Valid());
    // The buffer already holds the start code 00 00 01 before any sample arrives.
    EXPECT_EQ(mgr->m_NalBuffer[0], 0);
    EXPECT_EQ(mgr->m_NalBuffer[1], 0);
    EXPECT_EQ(mgr->m_NalBuffer[2], 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mgr->m_NalBuffer) % 16, 0u);
    EXPECT_EQ(mgr->m_NalCapacity, 2100000u);
    EXPECT_EQ(mgr->m_bResync, 1u);
    EXPECT_EQ(mgr->m_NalType, -1);
    EXPECT_EQ(mgr->m_NalTime, -1);
    EXPECT_EQ(mgr->m_LastOutputTime, -1);
    EXPECT_EQ(mgr->m_bFirstOutput, 1u);
    EXPECT_EQ(mgr->m_IntelPrivateGuid, 1u);
    EXPECT_EQ(mgr->m_pDebugPath, nullptr);
    EXPECT_EQ(mgr->m_bConfigured, 0u);
    EXPECT_EQ(mgr->Gate().call_count(), 0);
}

TEST_F(Mgr, ReSetDecoderNeedsAConfiguration) {
    // Without a configuration the reset is refused with 1. Once configured it returns 0 even when
    // no decoder exists, and then it neither calls a decoder nor raises an event.
    EXPECT_EQ(mgr->ReSetDecoder(0), 1);
    Configure(kModeSoftware);
    EXPECT_EQ(mgr->ReSetDecoder(0), 0);
    EXPECT_TRUE(Fakes().calls.empty());
    EXPECT_TRUE(events.seen.empty());
}

// The keep argument governs the unit being assembled and the first-output flag. Deleting the
// decoder, raising the event and clearing the last output time happen with either value.
TEST_F(Mgr, ReSetDecoderDeletesTheDecoderAndRaisesEventTwoOnce) {
    struct Case {
        uint32_t mode;
        uint32_t keep;
        const char* deleted;
    };
    for (const Case& c : {Case{kModeSoftware, 0, "H264DEC_Delete"}, Case{kModeSoftware, 1, "H264DEC_Delete"},
                          Case{kModeDxva2, 0, "HwDec_Delete"}, Case{kModeHostAccel | kModeDxva1, 1, "HwDec_Delete"}}) {
        // The last digit of the trace number is keep and the digits before it are the mode.
        SCOPED_TRACE(c.mode * 10 + c.keep);
        // The fields are written directly so that one manager can go through all the modes. This
        // works because each round ends with its decoder deleted, so no handle meets the wrong
        // mode.
        mgr->m_config.mode_flags = c.mode;
        mgr->m_bConfigured = 1;
        mgr->m_pfnCallback = OnEvent;
        mgr->m_pCallbackContext = &events;
        events.seen.clear();
        Fakes().Clear();
        GiveDecoder();
        // These values all differ from the reset ones, so a field that was left alone shows up: a
        // fill of 40 must become 0 with keep 0 and stay 40 with keep 1.
        mgr->m_NalFill = 40;
        mgr->m_NalType = 5;
        mgr->m_bResync = 0;
        mgr->m_NalTime = 1234;
        mgr->m_bFirstOutput = 0;
        mgr->m_LastOutputTime = 99;
        EXPECT_EQ(mgr->ReSetDecoder(c.keep), 0);
        EXPECT_EQ(Fakes().calls, std::vector<std::string>{c.deleted});
        EXPECT_EQ(mgr->m_pDecoder, nullptr);
        EXPECT_EQ(mgr->m_LastOutputTime, -1);
        ASSERT_EQ(events.seen.size(), 1u);
        EXPECT_EQ(events.seen[0], std::make_pair(uint32_t(kEventFilmGrain), 0));
        if (c.keep == 0) {
            EXPECT_EQ(mgr->m_NalFill, 0u);
            EXPECT_EQ(mgr->m_NalType, -1);
            EXPECT_EQ(mgr->m_bResync, 1u);
            EXPECT_EQ(mgr->m_NalTime, -1);
            EXPECT_EQ(mgr->m_bFirstOutput, 1u);
        } else {
            EXPECT_EQ(mgr->m_NalFill, 40u);
            EXPECT_EQ(mgr->m_NalType, 5);
            EXPECT_EQ(mgr->m_bResync, 0u);
            EXPECT_EQ(mgr->m_bFirstOutput, 0u);
        }
        // The exclusive count must be back at 0, or the reset would have left the gate held.
        EXPECT_EQ(mgr->Gate().exclusive(), 0u);
    }
}

// While the latest sample had skip level 5, a reset returns 0 but leaves decoder and assembly as
// they are and raises no event. A sample with another level, here 0, makes the next reset work
// again.
TEST_F(Mgr, ReSetDecoderAfterASkipLevelFiveSampleKeepsEverything) {
    Configure(kModeSoftware);
    GiveDecoder();
    Sample(5);
    mgr->m_NalFill = 12;
    EXPECT_EQ(mgr->ReSetDecoder(0), 0);
    EXPECT_NE(mgr->m_pDecoder, nullptr);
    EXPECT_EQ(mgr->m_NalFill, 12u);
    EXPECT_TRUE(events.seen.empty());
    Sample(0);
    EXPECT_EQ(mgr->ReSetDecoder(0), 0);
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
}

TEST_F(Mgr, EventsNeedBothCallbackAndContext) {
    Configure(kModeSoftware);
    // The callback itself stays set; the missing context alone is enough to suppress the event.
    mgr->m_pCallbackContext = nullptr;
    GiveDecoder();
    EXPECT_EQ(mgr->ReSetDecoder(0), 0);
    EXPECT_TRUE(events.seen.empty());
}

// Close treats the assembly as a reset with keep 1 does, so the fill of 9 survives, and it clears
// the configured flag as well.
TEST_F(Mgr, CloseResetsKeepingAssemblyAndUnconfigures) {
    Configure(kModeSoftware);
    GiveDecoder();
    mgr->m_NalFill = 9;
    EXPECT_EQ(mgr->Close(), 0);
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
    EXPECT_EQ(mgr->m_NalFill, 9u);
    EXPECT_EQ(mgr->m_bConfigured, 0u);
    // Samples are taken and ignored again.
    const uint8_t b[3] = {1, 2, 3};
    InputSample in{};
    in.data = b;
    in.length = 3;
    in.duration = -1;
    SampleOutput out{};
    // The preset 7 shows that an unconfigured manager does not write the result, although it
    // reports all 3 bytes as consumed.
    out.result = 7;
    mgr->DecodeSample(&in, &out);
    EXPECT_EQ(out.consumed, 3u);
    EXPECT_EQ(out.result, 7u);
    EXPECT_EQ(in.duration, -1);
}

TEST_F(Mgr, FlushBeginMarksThenFlushEndDeletes) {
    ScopedTrace trace;
    Configure(kModeSoftware);
    EXPECT_EQ(mgr->FlushDecoder(1), 0);
    EXPECT_EQ(mgr->FlushDecoder(0), 0);
    EXPECT_TRUE(Fakes().calls.empty());
    EXPECT_TRUE(trace.rec().lines.empty());  // no decoder: no log line

    GiveDecoder();
    mgr->m_NalFill = 30;
    mgr->m_NalType = 1;
    mgr->m_bResync = 0;
    // Beginning a flush only sets the decoder's flushing state; the decoder and the collected unit
    // stay until the flush ends.
    EXPECT_EQ(mgr->FlushDecoder(1), 0);
    EXPECT_EQ(Fakes().calls, std::vector<std::string>{"H264DEC_SetFlushing 1"});
    EXPECT_NE(mgr->m_pDecoder, nullptr);
    EXPECT_EQ(mgr->FlushDecoder(0), 0);
    // The order matters: flushing is switched off and the frame buffers are reset while the handle
    // is still valid, and the delete comes last.
    EXPECT_EQ(Fakes().calls,
              (std::vector<std::string>{"H264DEC_SetFlushing 1", "H264DEC_SetFlushing 0",
                                        "H264DEC_ResetFrameBuffers", "H264DEC_Delete"}));
    EXPECT_EQ(mgr->m_pDecoder, nullptr);
    EXPECT_EQ(mgr->m_NalFill, 0u);
    EXPECT_EQ(mgr->m_NalType, -1);
    EXPECT_EQ(mgr->m_bResync, 1u);
    RecordingTrace& rec = trace.rec();
    // FlushDecoder(1) ran twice, but the first call had no decoder, so only the second one counts
    // here.
    EXPECT_EQ(rec.CountText(" CH264Mgr::FlushDecoder() in ,bBegin=1"), 1);
    EXPECT_EQ(rec.CountText(" CH264Mgr::FlushDecoder()(SW),out"), 1);
    EXPECT_EQ(rec.CountText(" CH264Mgr::FlushDecoder() in ,bBegin=0"), 1);
    EXPECT_EQ(rec.CountText(" CH264Mgr::FlushDecoder(), out"), 1);
    EXPECT_EQ(mgr->Gate().call_count(), 0);
    EXPECT_EQ(mgr->Gate().exclusive(), 0u);
}

TEST_F(Mgr, FlushInAcceleratedMode) {
    ScopedTrace trace;
    Configure(kModeDxva2);
    GiveDecoder();
    EXPECT_EQ(mgr->FlushDecoder(1), 0);
    EXPECT_EQ(mgr->FlushDecoder(7), 0);  // any value but 1 ends the flush
    // The accelerated road has no frame buffer reset between the end of flushing and the delete,
    // unlike the software road.
    EXPECT_EQ(Fakes().calls, (std::vector<std::string>{"HwDec_SetFlushing 1", "HwDec_SetFlushing 0",
                                                       "HwDec_Delete"}));
    EXPECT_EQ(trace.rec().CountText(" CH264Mgr::FlushDecoder()(HW), out"), 1);
}

// A fake that throws plays the part of a crashing decoder. For each entry point the manager must
// swallow the fault, log its own line once and leave both gate counts at zero, so that later calls
// are not blocked.
TEST_F(Mgr, GuardedRegionsLogTheirCrashLineAndGoOn) {
    ScopedTrace trace;
    struct Case {
        uint32_t mode;
        const char* throwing;
        const char* line;
        std::function<void(CH264Mgr*)> run;
    };
    const Case cases[] = {
        {kModeSoftware, "H264DEC_Delete", " Crash in CH264Mgr::ReSetDecoder() ",
         [](CH264Mgr* m) { m->ReSetDecoder(0); }},
        {kModeDxva1 | kModeDxva2, "HwDec_Delete", " Crash in CH264Mgr::ReSetDecoder() ",
         [](CH264Mgr* m) { m->ReSetDecoder(1); }},
        {kModeSoftware, "H264DEC_ReleaseFrame", " Crash in CH264Mgr::EndDisplaySurface() ",
         [](CH264Mgr* m) { m->EndDisplaySurface(3); }},
        {kModeDxva2, "HwDec_EndOutputFrame", " Crash in CH264Mgr::EndDisplaySurface() ",
         [](CH264Mgr* m) { m->EndDisplaySurface(3); }},
        {kModeSoftware, "H264DEC_ResetFrameBuffers", " Crash in CH264Mgr::FlushDecoder() SOFTWARE ",
         [](CH264Mgr* m) { m->FlushDecoder(0); }},
        {kModeHostAccel, "HwDec_SetFlushing", " Crash in CH264Mgr::FlushDecoder() HWACC ",
         [](CH264Mgr* m) { m->FlushDecoder(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        trace.rec().lines.clear();
        mgr->m_config.mode_flags = c.mode;
        mgr->m_bConfigured = 1;
        // The handle is also kept here because the manager may have dropped its own pointer after
        // the fault, and the fake could then no longer be reached.
        void* decoder = nullptr;
        if (mgr->IsAccelerated())
            decoder = mgr->m_pDecoder = MakeFakeHwDecoder();
        else
            decoder = mgr->m_pDecoder = MakeFakeSwDecoder();
        std::string throwing = c.throwing;
        Fakes().hook = [throwing](const std::string& fn) {
            if (fn == throwing) throw std::runtime_error("fault");
        };
        c.run(mgr);
        // The hook goes before the clean-up, so that the ReSetDecoder call below runs against
        // fakes that no longer throw.
        Fakes().hook = nullptr;
        EXPECT_EQ(trace.rec().CountText(c.line), 1);
        EXPECT_EQ(mgr->Gate().call_count(), 0);
        EXPECT_EQ(mgr->Gate().exclusive(), 0u);
        // The faulting decoder is not used again; free the fake by hand.
        if (mgr->m_pDecoder == nullptr) {
            // A delete that threw did not count its decoder down, and TearDown expects zero, so
            // the count is corrected by hand.
            if (c.mode & kModeAccelerated) {
                --Fakes().live_hw;
                delete static_cast<HwDecoderHandle*>(decoder);
            } else {
                --Fakes().live_sw;
            }
        } else {
            // The manager still holds its decoder, so an ordinary reset deletes it and leaves the
            // next case free to install another kind.
            mgr->ReSetDecoder(0);
        }
    }
}

// Delete picks the delete call by the mode flags alone: these managers were never configured, yet
// their decoders are deleted. Each round needs its own manager because Delete ends its life; the
// fixture's one is left for TearDown.
TEST_F(Mgr, DeleteDeletesTheDecoderOfTheMode) {
    for (uint32_t mode : {kModeSoftware, kModeDxva1}) {
        Fakes().Clear();
        auto* m = new CH264Mgr;
        m->m_config.mode_flags = mode;
        // Both arms are cast to void* because the two handle types differ and a conditional
        // expression needs one common type.
        m->m_pDecoder = mode == kModeSoftware ? static_cast<void*>(MakeFakeSwDecoder())
                                              : static_cast<void*>(MakeFakeHwDecoder());
        EXPECT_EQ(m->Delete(), 0);
        EXPECT_EQ(Fakes().calls,
                  std::vector<std::string>{mode == kModeSoftware ? "H264DEC_Delete" : "HwDec_Delete"});
    }
}

TEST_F(Mgr, EndDisplaySurfaceReturnsTheFrameToTheDecoder) {
    Configure(kModeSoftware);
    EXPECT_EQ(mgr->EndDisplaySurface(4), 0);
    EXPECT_TRUE(Fakes().calls.empty());
    GiveDecoder();
    EXPECT_EQ(mgr->EndDisplaySurface(4), 0);
    EXPECT_EQ(Fakes().calls, std::vector<std::string>{"H264DEC_ReleaseFrame 4"});
    // The software decoder has to go before the mode changes, since the mode decides which delete
    // call the handle gets. Configure then clears that delete from the recorded calls.
    mgr->ReSetDecoder(0);
    Configure(kModeDxva2);
    GiveDecoder();
    EXPECT_EQ(mgr->EndDisplaySurface(6), 0);
    EXPECT_EQ(Fakes().calls, std::vector<std::string>{"HwDec_EndOutputFrame 6"});
    EXPECT_EQ(mgr->Gate().call_count(), 0);
}

TEST_F(Mgr, SurfacesBelongToTheAcceleratedModes) {
    uint32_t s = 55;
    Configure(kModeSoftware);
    // In software mode the lock is refused with 1 and the caller's index stays 55, while an unlock
    // is accepted and does nothing visible.
    EXPECT_EQ(mgr->LockFreeSurface(&s), 1);
    EXPECT_EQ(mgr->UnlockSurface(2), 0);
    EXPECT_EQ(s, 55u);
    Configure(kModeDxva2);
    EXPECT_EQ(mgr->LockFreeSurface(&s), 0);  // no decoder yet
    EXPECT_EQ(s, 55u);
    EXPECT_EQ(mgr->UnlockSurface(2), 0);
    GiveDecoder();
    // Only one surface is free: the first lock takes 3, and the second finds none left and returns
    // 11.
    Fakes().free_surfaces = {3};
    EXPECT_EQ(mgr->LockFreeSurface(&s), 0);
    EXPECT_EQ(s, 3u);
    EXPECT_EQ(mgr->LockFreeSurface(&s), 11);
    EXPECT_EQ(mgr->UnlockSurface(3), 0);
    EXPECT_EQ(Fakes().Count("HwDec_ReleaseSurface 3"), 1);
}

// This works on a manager with neither configuration nor decoder, as it touches only the manager's
// own fields.
TEST_F(Mgr, ResetTimestampsClearsAssemblyOnlyWithoutKeep) {
    mgr->m_NalFill = 8;
    mgr->m_NalType = 7;
    mgr->m_bResync = 0;
    mgr->m_NalTime = 5;
    mgr->ResetTimestamps(1);
    EXPECT_EQ(mgr->m_NalFill, 8u);
    mgr->ResetTimestamps(0);
    EXPECT_EQ(mgr->m_NalFill, 0u);
    EXPECT_EQ(mgr->m_NalType, -1);
    EXPECT_EQ(mgr->m_bResync, 1u);
    EXPECT_EQ(mgr->m_NalTime, -1);
}

// The flag follows the latest sample only, so level 4 clears what level 5 set. It is recorded even
// though no decoder exists.
TEST_F(Mgr, DecodeSampleRoutesByModeAndRecordsSkipLevelFive) {
    Configure(kModeSoftware);
    Sample(5);
    EXPECT_EQ(mgr->m_bLastSkipLevel5, 1u);
    Sample(4);
    EXPECT_EQ(mgr->m_bLastSkipLevel5, 0u);
    EXPECT_EQ(mgr->Gate().call_count(), 0);
}

TEST_F(Mgr, SoftwarePictureCopy) {
    // The contents stay unset because only the plane addresses are compared.
    uint8_t planes[3][4];
    SwDecodeRecord rec{};
    rec.result = 1;
    rec.cropped_width = 200;
    rec.cropped_height = 120;
    rec.start_time = 800000;
    rec.caption_bytes = 6;
    rec.field_order = 2;
    rec.frames_waiting = 3;
    rec.dpb_index = 5;
    rec.pitch = 264;
    for (int i = 0; i < 3; ++i) {
        rec.planes[i] = planes[i];
        rec.view1_planes[i] = planes[i] + 1;
    }
    SampleOutput out{};
    // The preset 9 proves that the copy writes the flag to 0 and does not merely leave it alone.
    out.picture_flag = 9;
    mgr->CopySwPicture(rec, &out);
    EXPECT_EQ(out.result, 1u);
    EXPECT_EQ(out.picture_flag, 0u);
    EXPECT_EQ(out.width, 200);
    EXPECT_EQ(out.height, 120);
    EXPECT_EQ(out.output_time, 800000);
    EXPECT_EQ(out.caption_bytes, 6u);
    EXPECT_EQ(out.field_order, 2u);
    EXPECT_EQ(out.frames_waiting, 3);
    EXPECT_EQ(out.id, 5u);
    EXPECT_EQ(out.pitch, 264);
    EXPECT_EQ(out.planes[2], planes[2]);
    EXPECT_EQ(out.view1_planes[0], planes[0] + 1);
    EXPECT_EQ(mgr->m_bFirstOutput, 0u);
    // The same time again reports none; no time stays none and keeps the last time.
    mgr->CopySwPicture(rec, &out);
    EXPECT_EQ(out.output_time, -1);
    rec.start_time = -1;
    mgr->CopySwPicture(rec, &out);
    EXPECT_EQ(out.output_time, -1);
    EXPECT_EQ(mgr->m_LastOutputTime, 800000);
}

TEST_F(Mgr, AcceleratedPictureCopy) {
    HwDecodeRecord rec{};
    rec.result = 2;
    rec.width = 1920;
    rec.height = 1088;
    rec.surface_index = 7;
    rec.view1_surface_index = -1;
    // With no time from the decoder the result depends on the first-output flag: the first copy
    // gives 0 and lowers the flag, so the second gives -1.
    rec.output_time = -1;
    rec.frames_waiting = 1;
    rec.field_order = 1;
    rec.caption_bytes = 4;
    SampleOutput out{};
    out.consumed = 100;
    mgr->CopyHwPicture(rec, &out);
    EXPECT_EQ(out.output_time, 0);  // first picture after a reset without a time
    EXPECT_EQ(out.consumed, 0u);
    EXPECT_EQ(out.id, 7u);
    EXPECT_EQ(out.view1_surface, -1);
    EXPECT_EQ(out.pitch, 1920);
    EXPECT_EQ(out.result, 2u);
    mgr->CopyHwPicture(rec, &out);
    EXPECT_EQ(out.output_time, -1);
    rec.output_time = 400000;
    mgr->CopyHwPicture(rec, &out);
    EXPECT_EQ(out.output_time, 400000);
    // A time equal to the last one reported, here 400000, is replaced by -1, as on the software
    // road.
    mgr->CopyHwPicture(rec, &out);
    EXPECT_EQ(out.output_time, -1);
}

}  // namespace
