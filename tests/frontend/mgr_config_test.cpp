// InitDecoder, SetParameter, SetDecodeMode and SetOutputInfo against recording fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "frontend/h264_mgr.h"
#include "support/fakes/decoder_fakes.h"
#include "support/scoped_trace.h"

namespace {

// A DXVA1 accelerator whose buffer information fails a given number of times.
class FakeAccelerator : public IAMVideoAccelerator {
public:
    int fail_query = 0;  // failures of the call that asks for the count
    int fail_fill = 0;   // failures of the call that fills the records
    // Count answered to the first call; tests raise it above what the manager can hold.
    uint32_t types = 5;
    int calls = 0;
    // Count the manager passed in with its array, which reveals how it limited the number offered.
    uint32_t asked_count = 0;
    // A null info marks the call that asks for the count, and each kind of call uses up its own
    // failures. With fail_query = 3 the first three such calls answer E_PENDING and the fourth
    // gives the count. Every call, failed or not, adds to calls.
    int32_t GetInternalCompBufferInfo(uint32_t* count, AMVACompBufferInfo* info) override {
        ++calls;
        int& failures = info ? fail_fill : fail_query;
        if (failures > 0) {
            --failures;
            return E_PENDING;
        }
        if (!info) {
            *count = types;
            return 0;
        }
        asked_count = *count;
        // Each record carries its own index, so record 20 holds 1020 and a shifted or shortened
        // array is noticed.
        for (uint32_t i = 0; i < *count; ++i) info[i].dwBytesToAllocate = 1000 + i;
        return 0;
    }
    int32_t BeginFrame(const AMVABeginFrameInfo*) override { return 0; }
    int32_t EndFrame(const AMVAEndFrameInfo*) override { return 0; }
    int32_t GetBuffer(uint32_t, uint32_t, int32_t, void**, int32_t*) override { return 0; }
    int32_t ReleaseBuffer(uint32_t, uint32_t) override { return 0; }
    int32_t Execute(uint32_t, void*, uint32_t, void*, uint32_t, uint32_t, const AMVABUFFERINFO*) override {
        return 0;
    }
    int32_t QueryRenderStatus(uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t DisplayFrame(uint32_t, void*) override { return 0; }
};

// Does nothing, as the tests only compare its address.
void Callback(void*, uint32_t, void*) {}
// Only the address matters: it serves as a recognisable pointer for the callback context and other
// opaque fields.
int g_context;

class MgrConfig : public ::testing::Test {
protected:
    // Fakes() is shared by all tests, so it starts afresh before the manager is made. The mode
    // flags stay zero here; a test picks its mode before calling InitDecoder.
    void SetUp() override {
        Fakes() = DecoderFakes();
        mgr = new CH264Mgr;
        config.callback = Callback;
        config.callback_context = &g_context;
        config.surface_count = 18;
    }
    // Delete() also has to end a decoder that a test planted in m_pDecoder. A fake still alive
    // afterwards makes the sum non-zero and fails the test.
    void TearDown() override {
        mgr->Delete();
        EXPECT_EQ(Fakes().live_sw + Fakes().live_hw, 0);
    }
    // Ended through its own Delete() in TearDown, never with a delete expression, so a test must
    // not delete it as well.
    CH264Mgr* mgr = nullptr;
    DecoderConfig config{};
};

TEST_F(MgrConfig, SoftwareModeCopiesTheConfiguration) {
    config.mode_flags = kModeSoftware;
    // A mark deep inside the reserved bytes: copying only the named fields would fail the memcmp
    // below.
    config.reserved1[700] = 0x5A;
    EXPECT_EQ(mgr->InitDecoder(&config), 0);
    EXPECT_EQ(mgr->m_bConfigured, 1u);
    EXPECT_EQ(mgr->m_InitMode, 1u);
    EXPECT_EQ(std::memcmp(&mgr->m_config, &config, sizeof(config)), 0);
    EXPECT_EQ(mgr->m_pfnCallback, Callback);
    EXPECT_EQ(mgr->m_pCallbackContext, &g_context);
    // Zero shows that InitDecoder has let go of its exclusive hold on the gate; the failure paths
    // further down are checked for the same.
    EXPECT_EQ(mgr->Gate().exclusive(), 0u);
}

TEST_F(MgrConfig, ModeZeroUnconfiguresAndKeepsTheDecoder) {
    config.mode_flags = kModeSoftware;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    // InitDecoder makes no decoder itself, so the tests plant a fake wherever one has to exist.
    mgr->m_pDecoder = MakeFakeSwDecoder();
    DecoderConfig zero{};
    EXPECT_EQ(mgr->InitDecoder(&zero), 0);
    EXPECT_EQ(mgr->m_bConfigured, 0u);
    EXPECT_NE(mgr->m_pDecoder, nullptr);
    // Mode zero only clears the configured flag; the stored record still names the old mode, which
    // matches the decoder that was kept.
    EXPECT_EQ(mgr->m_config.mode_flags, kModeSoftware);
    EXPECT_EQ(Fakes().Count("H264DEC_Delete"), 0);
    InputSample in{};
    in.length = 10;
    in.duration = -1;
    SampleOutput out{};
    // Unconfigured, the manager reports the whole sample as consumed, 10 bytes, and does not
    // replace the all-ones duration.
    mgr->DecodeSample(&in, &out);
    EXPECT_EQ(in.duration, -1);
    EXPECT_EQ(out.consumed, 10u);
}

TEST_F(MgrConfig, ReconfigurationEndsTheDecoderOfTheOldKind) {
    struct Case {
        uint32_t from, to;
        const char* deleted;
    };
    for (const Case& c : {Case{kModeSoftware, kModeDxva2, "H264DEC_Delete"},
                          Case{kModeDxva2, kModeSoftware, "HwDec_Delete"},
                          Case{kModeSoftware, kModeSoftware, "H264DEC_Delete"},  // by the reset
                          Case{kModeDxva2, kModeDxva2, "HwDec_Delete"}}) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        config.mode_flags = c.from;
        ASSERT_EQ(mgr->InitDecoder(&config), 0);
        // The pointer is untyped, so the manager has to tell from the configured mode which delete
        // function fits. The planted fake must therefore be of the kind named by from.
        mgr->m_pDecoder = c.from == kModeSoftware ? static_cast<void*>(MakeFakeSwDecoder())
                                                  : static_cast<void*>(MakeFakeHwDecoder());
        // Looks like a unit caught halfway through assembly, to show whether the second
        // InitDecoder drops it.
        mgr->m_NalFill = 20;
        mgr->m_NalType = 1;
        // Forgets the calls recorded so far, so that the list below holds only what the second
        // InitDecoder does.
        Fakes().Clear();
        config.mode_flags = c.to;
        EXPECT_EQ(mgr->InitDecoder(&config), 0);
        EXPECT_EQ(Fakes().calls, std::vector<std::string>{c.deleted});
        EXPECT_EQ(mgr->m_pDecoder, nullptr);
        // A change of kind discards the partial unit: the fill goes from 20 to 0 and the type to
        // -1.
        if (c.from != c.to) {
            EXPECT_EQ(mgr->m_NalFill, 0u);
            EXPECT_EQ(mgr->m_NalType, -1);
        } else {
            EXPECT_EQ(mgr->m_NalFill, 20u);  // the reset keeps the assembly
        }
    }
}

TEST_F(MgrConfig, Dxva1TakesTheAcceleratorsBufferInformation) {
    FakeAccelerator acc;
    // More than the manager has room for: of the 30 types offered it must ask for 21.
    acc.types = 30;
    // Three and two failures make five retries, well inside the limit, so the call still succeeds.
    acc.fail_query = 3;
    acc.fail_fill = 2;
    config.mode_flags = kModeDxva1;
    config.dxva1_accelerator = &acc;
    auto* dxva1_config = reinterpret_cast<DXVA_ConfigPictureDecode*>(&g_context);
    config.dxva1_config = dxva1_config;
    EXPECT_EQ(mgr->InitDecoder(&config), 0);
    EXPECT_EQ(acc.asked_count, 21u);
    const AcceleratorInitParams& p = mgr->m_AccelInit;
    EXPECT_EQ(p.mode, 1u);
    EXPECT_EQ(p.dxva1_accelerator, &acc);
    EXPECT_EQ(p.dxva1_config, dxva1_config);
    EXPECT_EQ(p.surface_count, 18u);
    // The creation record points at the manager's own array and does not hold a second copy, so it
    // relies on the manager staying alive.
    EXPECT_EQ(p.comp_buffer_info, mgr->m_CompBufferInfo);
    EXPECT_EQ(p.comp_buffer_count, 21u);
    EXPECT_EQ(p.comp_buffer_info[20].dwBytesToAllocate, 1020u);
    EXPECT_EQ(p.callback, Callback);
    EXPECT_EQ(p.callback_context, &g_context);
    EXPECT_EQ(mgr->m_bConfigured, 1u);
}

TEST_F(MgrConfig, Dxva1GivesUpAfterOneHundredRetries) {
    FakeAccelerator acc;
    // One first try and 100 retries make 101 calls; failing all of them uses up the limit exactly.
    acc.fail_query = 101;
    config.mode_flags = kModeDxva1;
    config.dxva1_accelerator = &acc;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mgr->InitDecoder(&config), 1);
    // The 100 retries have to be spaced by waits, 9 ms or more on average; retrying without a
    // pause would finish far sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(acc.calls, 101);
    // Giving up leaves the manager unconfigured, with the stored mode still zero and the gate
    // released.
    EXPECT_EQ(mgr->m_bConfigured, 0u);
    EXPECT_EQ(mgr->m_config.mode_flags, 0u);
    EXPECT_EQ(mgr->Gate().exclusive(), 0u);
    // A missing accelerator gives no information either.
    config.dxva1_accelerator = nullptr;
    EXPECT_EQ(mgr->InitDecoder(&config), 1);
}

TEST_F(MgrConfig, Dxva1RetriesOfBothCallsCountTogether) {
    struct Case {
        int fail_query, fail_fill;
        int32_t result;
    };
    // Both calls draw on one allowance of 100 retries: 60 + 40 passes and 60 + 41 fails, though
    // neither number alone would exceed it.
    for (const Case& c : {Case{100, 0, 0}, Case{60, 40, 0}, Case{60, 41, 1}, Case{0, 101, 1}}) {
        SCOPED_TRACE(std::to_string(c.fail_query) + "+" + std::to_string(c.fail_fill));
        FakeAccelerator acc;
        acc.fail_query = c.fail_query;
        acc.fail_fill = c.fail_fill;
        config.mode_flags = kModeDxva1;
        config.dxva1_accelerator = &acc;
        EXPECT_EQ(mgr->InitDecoder(&config), c.result);
    }
}

TEST_F(MgrConfig, Dxva2AndHostCallbackModesFillTheCreationRecord) {
    IDirect3DSurface9* targets[32];
    // Made-up addresses, all different and never dereferenced, so the memcmp notices a missing or
    // misplaced entry.
    for (int i = 0; i < 32; ++i) targets[i] = reinterpret_cast<IDirect3DSurface9*>(uintptr_t(0x1000 + i));
    config.mode_flags = kModeDxva2;
    config.dxva2_decoder = reinterpret_cast<IDirectXVideoDecoder*>(uintptr_t(0x77));
    std::memcpy(config.render_targets, targets, sizeof(targets));
    EXPECT_EQ(mgr->InitDecoder(&config), 0);
    EXPECT_EQ(mgr->m_AccelInit.mode, 2u);
    EXPECT_EQ(mgr->m_AccelInit.dxva2_decoder, config.dxva2_decoder);
    EXPECT_EQ(std::memcmp(mgr->m_AccelInit.render_targets, targets, sizeof(targets)), 0);
    EXPECT_EQ(mgr->m_AccelInit.surface_count, 18u);

    HostAccelCallbacks table{};
    // Differs from the 18 in the configuration, to show that in this mode the surface count comes
    // from the host's table.
    table.surface_count = 9;
    config.mode_flags = kModeHostAccel;
    config.host_accel = &table;
    EXPECT_EQ(mgr->InitDecoder(&config), 0);
    EXPECT_EQ(mgr->m_AccelInit.mode, 4u);
    EXPECT_EQ(mgr->m_AccelInit.surface_count, 9u);
    EXPECT_EQ(mgr->m_AccelInit.host_accel, &table);

    // Several accelerated flags: the steps run in order and the last mode word stays.
    config.mode_flags = kModeDxva2 | kModeHostAccel;
    EXPECT_EQ(mgr->InitDecoder(&config), 0);
    EXPECT_EQ(mgr->m_AccelInit.mode, 4u);
}

TEST_F(MgrConfig, HostCallbackModeNeedsTableAndContext) {
    // A working configuration comes first, so that a refused one can be seen to leave it in place.
    config.mode_flags = kModeSoftware;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    HostAccelCallbacks table{};
    for (int missing = 0; missing < 2; ++missing) {
        // Works on a copy, so the second round starts with the context intact and lacks only that.
        DecoderConfig c = config;
        c.mode_flags = kModeHostAccel;
        c.host_accel = missing == 0 ? nullptr : &table;
        if (missing == 1) c.callback_context = nullptr;
        EXPECT_EQ(mgr->InitDecoder(&c), kQbFail);
        EXPECT_EQ(mgr->m_config.mode_flags, kModeSoftware);  // unchanged
        EXPECT_EQ(mgr->Gate().exclusive(), 0u);
    }
}

TEST_F(MgrConfig, NullConfigurationIsRefused) {
    // Refused before the record is read, with the gate released as after any other failure.
    EXPECT_EQ(mgr->InitDecoder(nullptr), kQbFail);
    EXPECT_EQ(mgr->m_bConfigured, 0u);
    EXPECT_EQ(mgr->Gate().exclusive(), 0u);
}

// One SetParameter call: what it keeps, what it writes to out and what reaches the
// software decoder.
struct ParamCase {
    uint32_t id;
    bool with_in;
    uint32_t in;
    // A pointer to member, so one test body can check a different field of the manager for each
    // row.
    uint32_t CH264Mgr::*kept;  // null: nothing kept
    uint32_t kept_after;
    int64_t out_after;      // -2: out left alone
    const char* forwarded;  // "": nothing forwarded
};

// MgrConfig already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SetParameterTable : public MgrConfig, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(SetParameterTable, KeepsAnswersAndForwards) {
    const ParamCase& c = GetParam();
    config.mode_flags = kModeSoftware;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    mgr->m_pDecoder = MakeFakeSwDecoder();
    Fakes().Clear();
    uint32_t in = c.in;
    // A marker that no row expects as an answer, so an untouched out can be told from a written
    // one.
    uint32_t out = 0xDEADu;
    EXPECT_EQ(mgr->SetParameter(c.id, c.with_in ? &in : nullptr, &out), 0);
    if (c.kept) {
        EXPECT_EQ(mgr->*c.kept, c.kept_after);
    }
    // An expected -1 converts to 0xFFFFFFFF, the value the host must find, while -2 means that the
    // marker must survive.
    EXPECT_EQ(out, c.out_after == -2 ? 0xDEADu : uint32_t(c.out_after));
    std::vector<std::string> forwarded;
    // An empty string leaves the expected list empty, so rows without forwarding also prove that
    // nothing reached the decoder.
    if (*c.forwarded) forwarded.push_back(c.forwarded);
    EXPECT_EQ(Fakes().calls, forwarded);
    // A null out is never written.
    EXPECT_EQ(mgr->SetParameter(c.id, c.with_in ? &in : nullptr, nullptr), 0);
}

// Ids with two rows show the effect of a null input: the kept value falls to 0, except for
// 0x200000D, where it becomes 1. 0x2000004 is forwarded only when there is an input. The last two
// ids lie just outside the known range and are accepted without effect. 0x2000009 takes a path
// instead of a number and has its own test.
INSTANTIATE_TEST_SUITE_P(
    Ids, SetParameterTable,
    ::testing::Values(
        ParamCase{0x2000001, true, 1, &CH264Mgr::m_FirstFieldOnly, 1, -1, "H264DEC_SetParam 0x2000001 1 out"},
        ParamCase{0x2000001, false, 0, &CH264Mgr::m_FirstFieldOnly, 0, -1, "H264DEC_SetParam 0x2000001 null out"},
        ParamCase{0x2000002, true, 5, nullptr, 0, -2, "H264DEC_SetParam 0x2000002 5 out"},
        ParamCase{0x2000003, true, 1, &CH264Mgr::m_FullQuality, 1, 1, "H264DEC_SetParam 0x2000003 1"},
        ParamCase{0x2000003, false, 0, &CH264Mgr::m_FullQuality, 0, 0, "H264DEC_SetParam 0x2000003 null"},
        ParamCase{0x2000004, true, 1, &CH264Mgr::m_DeblockLargePictures, 1, -2, "H264DEC_SetParam 0x2000004 1"},
        ParamCase{0x2000004, false, 0, &CH264Mgr::m_DeblockLargePictures, 0, -2, ""},
        ParamCase{0x2000005, true, 1, &CH264Mgr::m_AllowIntraStart, 1, -2, ""},
        ParamCase{0x2000006, true, 1, nullptr, 0, 1, ""},
        ParamCase{0x2000007, false, 0, nullptr, 0, 1, ""},
        ParamCase{0x2000008, true, 3, &CH264Mgr::m_CallbackBypass, 3, 3, ""},
        ParamCase{0x200000A, true, 1, &CH264Mgr::m_SkipNonRefBottomField, 1, 1, "H264DEC_SetParam 0x200000a 1 out"},
        ParamCase{0x200000B, true, 1, &CH264Mgr::m_KeepFifthHostWord, 1, 1, ""},
        ParamCase{0x200000C, true, 1, &CH264Mgr::m_MvcMode, 1, -2, ""},
        ParamCase{0x200000C, false, 0, &CH264Mgr::m_MvcMode, 0, -2, ""},
        ParamCase{0x200000D, true, 0, &CH264Mgr::m_IntelPrivateGuid, 0, -2, ""},
        ParamCase{0x200000D, false, 0, &CH264Mgr::m_IntelPrivateGuid, 1, -2, ""},
        ParamCase{0x2000000, true, 1, nullptr, 0, -2, ""},
        ParamCase{0x200000E, true, 1, nullptr, 0, -2, ""}));

TEST_F(MgrConfig, ParametersReachTheAcceleratedDecoderOnlyWhereSaid) {
    config.mode_flags = kModeDxva2;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    uint32_t one = 1, out = 0;
    // Answered by the manager itself, so the host gets its 1 even before a decoder exists.
    EXPECT_EQ(mgr->SetParameter(0x2000006, nullptr, &out), 0);  // no decoder yet
    EXPECT_EQ(out, 1u);
    EXPECT_TRUE(Fakes().calls.empty());
    mgr->m_pDecoder = MakeFakeHwDecoder();
    Fakes().Clear();
    mgr->SetParameter(0x2000006, nullptr, nullptr);
    mgr->SetParameter(0x2000008, &one, nullptr);
    mgr->SetParameter(0x2000003, &one, nullptr);  // kept, not forwarded in this mode
    mgr->SetDecodeMode(2);
    // Compared in call order; the gap between the second and third entries is where 0x2000003 was
    // kept back.
    EXPECT_EQ(Fakes().calls, (std::vector<std::string>{"HwDec_SetSkipFlag", "HwDec_SetCallbackBypass 1",
                                                       "HwDec_SetDecodeMode 2"}));
    EXPECT_EQ(mgr->m_FullQuality, 1u);
    EXPECT_EQ(mgr->m_DecodeMode, 2u);
}

TEST_F(MgrConfig, DecodeModeIsKeptAndForwarded) {
    config.mode_flags = kModeSoftware;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    // Without a decoder the mode is only stored. The list at the end holds the later call alone,
    // so planting a decoder does not replay this one.
    EXPECT_EQ(mgr->SetDecodeMode(1), 0);
    EXPECT_TRUE(Fakes().calls.empty());
    mgr->m_pDecoder = MakeFakeSwDecoder();
    EXPECT_EQ(mgr->SetDecodeMode(2), 0);
    EXPECT_EQ(mgr->m_DecodeMode, 2u);
    EXPECT_EQ(Fakes().calls, std::vector<std::string>{"H264DEC_SetDecodeMode 2"});
}

TEST_F(MgrConfig, MvcAndIntelGuidParametersLog) {
    ScopedTrace trace;
    uint32_t one = 1, zero = 0;
    mgr->SetParameter(0x200000C, &one, nullptr);
    mgr->SetParameter(0x200000C, &zero, nullptr);
    mgr->SetParameter(0x200000D, &one, nullptr);
    mgr->SetParameter(0x200000D, &zero, nullptr);
    EXPECT_EQ(trace.rec().CountText(" MVC stream! "), 1);
    EXPECT_EQ(trace.rec().CountText(" Not MVC stream! "), 1);
    EXPECT_EQ(trace.rec().CountText(" Use Intel Private GUID!  "), 1);
    // Four calls give three lines: both values of 0x200000C log, but only one of the two for
    // 0x200000D.
    EXPECT_EQ(trace.rec().lines.size(), 3u);
}

TEST_F(MgrConfig, DebugPathIsBoundedByItsBuffer) {
    // A null path still creates the buffer, holding an empty string, so later calls have something
    // to fill.
    EXPECT_EQ(mgr->SetParameter(0x2000009, nullptr, nullptr), 0);
    ASSERT_NE(mgr->m_pDebugPath, nullptr);
    EXPECT_EQ(mgr->m_pDebugPath[0], 0);
    char16_t* buffer = mgr->m_pDebugPath;

    // The longest path that fits: 259 characters and the terminating zero fill 260 units.
    std::u16string ok(259, u'a');
    EXPECT_EQ(mgr->SetParameter(0x2000009, const_cast<char16_t*>(ok.c_str()), nullptr), 0);
    EXPECT_EQ(std::u16string(mgr->m_pDebugPath), ok);
    EXPECT_EQ(mgr->m_pDebugPath, buffer);  // one buffer, the path replaced

    // 260 or more characters do not fit: refused, the buffer keeps the old path.
    for (size_t n : {260u, 261u, 5000u}) {
        std::u16string long_path(n, u'b');
        EXPECT_EQ(mgr->SetParameter(0x2000009, const_cast<char16_t*>(long_path.c_str()), nullptr), 0);
        EXPECT_EQ(std::u16string(mgr->m_pDebugPath), ok);
    }

    // With a software decoder the buffer is forwarded.
    config.mode_flags = kModeSoftware;
    ASSERT_EQ(mgr->InitDecoder(&config), 0);
    mgr->m_pDecoder = MakeFakeSwDecoder();
    Fakes().Clear();
    // The accented letter shows that the path is kept in 16-bit units and not narrowed on the way.
    std::u16string path = u"/tmp/qb_\u00e9.log";
    mgr->SetParameter(0x2000009, const_cast<char16_t*>(path.c_str()), nullptr);
    EXPECT_EQ(std::u16string(mgr->m_pDebugPath), path);
    EXPECT_EQ(Fakes().calls, std::vector<std::string>{"H264DEC_SetParam 0x2000009 path"});
}

TEST_F(MgrConfig, OutputInfoKeepsTheFifthWordOnlyWhenAskedWithOne) {
    HostCallbackTable words{};
    words.context = &g_context;
    // An invented address that is only compared, never called.
    words.private_data = reinterpret_cast<void (*)(void*, void**, uint32_t*, void**, uint32_t*)>(
        uintptr_t(0x1234));
    // The 2 shows that being non-zero is not enough: only exactly 1 keeps this word. Otherwise it
    // is stored as null while the context is still taken over.
    for (uint32_t keep : {0u, 2u, 1u}) {
        mgr->SetParameter(0x200000B, &keep, nullptr);
        EXPECT_EQ(mgr->SetOutputInfo(&words), 0);
        EXPECT_EQ(mgr->m_HostCallbacks.context, &g_context);
        EXPECT_EQ(mgr->m_HostCallbacks.private_data, keep == 1 ? words.private_data : nullptr);
    }
    // A null table is accepted with 0, unlike a null configuration, which InitDecoder refuses.
    EXPECT_EQ(mgr->SetOutputInfo(nullptr), 0);
}

}  // namespace
