// Pictures ending at recording accelerators (DXVA2, DXVA1, host callbacks): the calls
// of each configuration in order, the failures the accelerator can give (injected) with
// the lines and events that follow, and that every frame begun is ended with exactly the
// buffers obtained released.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/dxva2_kit.h"
#include "accel_kit/host_accel_kit.h"
#include "dxva/hwdec_api.h"
#include "dxva/slice_para_decoder.h"
#include "platform/sleep.h"
#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"
#include "support/scoped_trace.h"

namespace {

constexpr uint32_t kSurfaces = 8;

// A decoder with one recording accelerator, and the host's events.
struct Rig {
    std::unique_ptr<Dxva2Kit> dxva2;
    std::unique_ptr<Dxva1Kit> dxva1;
    std::unique_ptr<HostAccelKit> host;
    AccelRecorder* kit = nullptr;
    DXVA2_ConfigPictureDecode config2{};
    DXVA_ConfigPictureDecode config1{};
    AMVACompBufferInfo info[8] = {};
    AcceleratorInitParams params{};
    HwDecoderHandle* handle = nullptr;
    std::mutex lock;
    std::vector<uint32_t> events;
    HostCallbackTable output{};

    // mode 1 DXVA1, 2 DXVA2, 4 host callbacks.
    Rig(uint32_t mode, uint32_t raw, AccelKitConfig config = {}) {
        config.surface_count = kSurfaces;
        config.bitstream_raw = raw;
        params.mode = mode;
        params.surface_count = kSurfaces;
        params.callback = [](void* context, uint32_t event, void*) {
            auto* r = static_cast<Rig*>(context);
            std::lock_guard<std::mutex> g(r->lock);
            r->events.push_back(event);
        };
        params.callback_context = this;
        if (mode == 2) {
            if (config.pools.empty()) config.pools = Dxva2Kit::DefaultConfig().pools;
            dxva2 = std::make_unique<Dxva2Kit>(config);
            kit = dxva2.get();
            config2 = dxva2->Config();
            params.dxva2_decoder = dxva2.get();
            params.dxva2_config = &config2;
            for (uint32_t i = 0; i < kSurfaces; ++i) params.render_targets[i] = dxva2->RenderTarget(i);
        } else if (mode == 1) {
            if (config.pools.empty()) config.pools = Dxva1Kit::DefaultConfig().pools;
            dxva1 = std::make_unique<Dxva1Kit>(config);
            kit = dxva1.get();
            config1 = dxva1->Config();
            uint32_t types = 8;
            dxva1->GetInternalCompBufferInfo(&types, info);
            params.dxva1_accelerator = dxva1.get();
            params.dxva1_config = &config1;
            params.comp_buffer_info = info;
            params.comp_buffer_count = types;
        } else {
            config.width = 176;
            config.height = 144;
            host = std::make_unique<HostAccelKit>(config);
            kit = host.get();
            host->Bind(this);
            params.host_accel = host->Table();
        }
    }
    ~Rig() {
        if (handle) HwDec_Delete(handle);
    }
    void Create() { ASSERT_EQ(HwDec_Create(&params, &handle), 0); }
    CH264DXVASliceParaDecoder& decoder() { return *static_cast<CH264DXVASliceParaDecoder*>(handle->object); }
    void Feed(std::vector<uint8_t> unit) { FeedUnit(handle, std::move(unit)); }
    void Start(uint32_t max_num_ref_frames = 2) {
        if (!handle) Create();
        SpsSyntax sps = FixtureSps(77);
        sps.pic_width_in_mbs_minus1 = 10;
        sps.pic_height_in_map_units_minus1 = 8;
        sps.max_num_ref_frames = max_num_ref_frames;
        Feed(AnnexBSps(sps));
        PpsSyntax pps;
        pps.entropy_coding_mode_flag = 0;
        Feed(AnnexBPps(pps));
    }
    // frame_num n: an IDR picture for 0, else a P picture; slices first macroblocks.
    // clang-format off
    void Picture(uint32_t frame_num, std::vector<uint32_t> slices = {0}, uint32_t slice_type = 0) {
        for (uint32_t mb : slices) {
            SliceSpec s;
            s.first_mb = mb;
            s.idr = frame_num == 0;
            s.slice_type = slice_type ? slice_type : frame_num == 0 ? 7 : 5;
            s.frame_num = frame_num & 15;
            s.nal_ref_idc = slice_type == 6 ? 0 : 2;
            Feed(SliceNal(s));
        }
    }
    void End() { EndStream(handle); }
    // The calls of the accelerator by name, in order ("GetBuffer:6" for a typed call).
    std::vector<std::string> Names() const {
        std::vector<std::string> v;
        for (const AccelCall& c : kit->Log()) {
            if (c.name == "QueryRenderStatus" || c.name == "GetInternalCompBufferInfo") continue;
            const bool typed = c.name == "GetBuffer" || c.name == "ReleaseBuffer";
            v.push_back(typed ? c.name + ":" + std::to_string(c.args[0]) : c.name);
        }
        return v;
    }
    uint32_t Count(uint32_t event) {
        std::lock_guard<std::mutex> g(lock);
        return uint32_t(std::count(events.begin(), events.end(), event));
    }
    // Output in display order: the display flag of every picture.
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> flags;
        for (;;) {
            HwDecodeRecord r{};
            // clang-format on
            r.request = 2;
            HwDec_DecodeNalu(handle, &r);
            if (!r.picture_returned) break;
            flags.push_back(r.result);
            HwDec_EndOutputFrame(handle, uint32_t(r.surface_index));
        }
        return flags;
    }
    void ExpectNoFailedCheck() {
        const AccelChecks c = kit->Checks();
        EXPECT_EQ(c.failed(), 0u) << c.Report();
    }
};

using Names = std::vector<std::string>;

const Names kDxva2Picture = {"BeginFrame", "GetBuffer:0", "GetBuffer:4", "GetBuffer:6",
                             "GetBuffer:5", "ReleaseBuffer:0", "ReleaseBuffer:5", "ReleaseBuffer:4",
                             "ReleaseBuffer:6", "Execute", "EndFrame"};
const Names kDxva1Picture = {"BeginFrame", "GetBuffer:1", "GetBuffer:5", "GetBuffer:6",
                             "GetBuffer:7", "Execute", "ReleaseBuffer:1", "ReleaseBuffer:5",
                             "ReleaseBuffer:6", "ReleaseBuffer:7", "EndFrame"};

TEST(Submission, Dxva2BitstreamPictureInOrder) {
    for (uint32_t raw : {1u, 2u}) {
        SCOPED_TRACE(raw);
        Rig rig(2, raw);
        rig.Start();
        rig.Picture(0, {0, 33, 66});
        rig.End();
        EXPECT_EQ(rig.Names(), kDxva2Picture);
        const std::vector<AccelCall> exec = rig.kit->Calls("Execute");
        ASSERT_EQ(exec.size(), 1u);
        // Four descriptions: picture parameters, matrices, slice control of three slices, bitstream.
        ASSERT_EQ(exec[0].args.size(), 9u);
        EXPECT_EQ(exec[0].args[1], 0u);
        EXPECT_EQ(exec[0].args[2], 1040u);
        EXPECT_EQ(exec[0].args[3], 4u);
        EXPECT_EQ(exec[0].args[4], 224u);
        EXPECT_EQ(exec[0].args[5], 5u);
        EXPECT_EQ(exec[0].args[6], raw == 2 ? 30u : 3u * 864);
        EXPECT_EQ(exec[0].args[7], 6u);
        rig.ExpectNoFailedCheck();
        EXPECT_EQ(rig.Count(1), 1u);
        EXPECT_EQ(rig.Count(4), 0u);
        EXPECT_EQ(rig.Shown(), (std::vector<uint32_t>{1}));
    }
}

TEST(Submission, Dxva1BitstreamPictureInOrder) {
    for (uint32_t raw : {1u, 2u}) {
        SCOPED_TRACE(raw);
        Rig rig(1, raw);
        rig.Start();
        rig.Picture(0, {0, 50});
        rig.Picture(1);
        rig.End();
        Names both = kDxva1Picture;
        both.insert(both.end(), kDxva1Picture.begin(), kDxva1Picture.end());
        EXPECT_EQ(rig.Names(), both);
        rig.ExpectNoFailedCheck();
        EXPECT_EQ(rig.Count(1), 2u);
        EXPECT_EQ(rig.Shown(), (std::vector<uint32_t>{1, 1}));
    }
}

// A failure the accelerator gives, and what the picture end must do about it.
struct FailureCase {
    const char* name;
    uint32_t mode;
    AccelFault fault;
    Names calls;       // of the picture
    const char* line;  // the failed-Execute line, or null when the picture goes through
};

TEST(Submission, InjectedFailuresEndWhatWasBegun) {
    // clang-format off
    const FailureCase cases[] = {
        {"DXVA2 BeginFrame fails: no buffers, no EndFrame", 2, {.call = "BeginFrame"}, {"BeginFrame"},
         "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005."},
        {"DXVA2 BeginFrame pending three times", 2, {.call = "BeginFrame", .times = 3, .result = E_PENDING},
         [] {
             Names n = {"BeginFrame", "BeginFrame", "BeginFrame"};
             // clang-format on
             n.insert(n.end(), kDxva2Picture.begin(), kDxva2Picture.end());
             return n;
         }(),
         nullptr},
        {"DXVA2 bitstream buffer refused twice: only what was obtained is released", 2, {.call = "GetBuffer", .type = 6, .times = 2}, {"BeginFrame", "GetBuffer:0", "GetBuffer:4", "GetBuffer:6", "GetBuffer:6", "ReleaseBuffer:0", "ReleaseBuffer:4", "EndFrame"}, "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005."},
        {"DXVA2 bitstream buffer refused once: asked again, without a release", 2, {.call = "GetBuffer", .type = 6}, {"BeginFrame", "GetBuffer:0", "GetBuffer:4", "GetBuffer:6", "GetBuffer:6", "GetBuffer:5", "ReleaseBuffer:0", "ReleaseBuffer:5", "ReleaseBuffer:4", "ReleaseBuffer:6", "Execute", "EndFrame"}, nullptr},
        {"DXVA2 slice control does not fit", 2, {.call = "GetBuffer", .type = 5, .result = S_OK, .short_size = 100}, {"BeginFrame", "GetBuffer:0", "GetBuffer:4", "GetBuffer:6", "GetBuffer:5", "ReleaseBuffer:0", "ReleaseBuffer:5", "ReleaseBuffer:4", "ReleaseBuffer:6", "EndFrame"}, "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005."},
        {"DXVA2 bitstream does not fit", 2, {.call = "GetBuffer", .type = 6, .result = S_OK, .short_size = 16}, {"BeginFrame", "GetBuffer:0", "GetBuffer:4", "GetBuffer:6", "GetBuffer:5", "ReleaseBuffer:0", "ReleaseBuffer:5", "ReleaseBuffer:4", "ReleaseBuffer:6", "EndFrame"}, "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005."},
        {"DXVA2 Execute fails", 2, {.call = "Execute"}, kDxva2Picture, "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005."},
        {"DXVA2 GetBuffer throws", 2, {.call = "GetBuffer", .type = 4, .times = 2, .throws = true}, {"BeginFrame", "GetBuffer:0", "GetBuffer:4", "GetBuffer:4", "ReleaseBuffer:0", "EndFrame"}, "[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x80004005."},
        {"DXVA1 BeginFrame fails: no buffers, no EndFrame", 1, {.call = "BeginFrame"}, {"BeginFrame"}, "[HW] DOC=0. Skipped: DXVA1 Execute() failed, hr = 0x80004005."},
        {"DXVA1 BeginFrame pending twice", 1, {.call = "BeginFrame", .times = 2, .result = E_PENDING}, [] {
             Names n = {"BeginFrame", "BeginFrame"};
             n.insert(n.end(), kDxva1Picture.begin(), kDxva1Picture.end());
             return n;
         }(),
         nullptr},
        {"DXVA1 bitstream does not fit", 1, {.call = "GetBuffer", .type = 7, .result = S_OK, .short_size = 16}, {"BeginFrame", "GetBuffer:1", "GetBuffer:5", "GetBuffer:6", "GetBuffer:7", "ReleaseBuffer:1", "ReleaseBuffer:5", "ReleaseBuffer:6", "ReleaseBuffer:7", "EndFrame"}, "[HW] DOC=0. Skipped: DXVA1 Execute() failed, hr = 0x80004005."},
        {"DXVA1 slice control does not fit", 1, {.call = "GetBuffer", .type = 6, .result = S_OK, .short_size = 800}, {"BeginFrame", "GetBuffer:1", "GetBuffer:5", "GetBuffer:6", "GetBuffer:7", "ReleaseBuffer:1", "ReleaseBuffer:5", "ReleaseBuffer:6", "ReleaseBuffer:7", "EndFrame"}, "[HW] DOC=0. Skipped: DXVA1 Execute() failed, hr = 0x80004005."},
        {"DXVA1 Execute fails", 1, {.call = "Execute"}, kDxva1Picture, "[HW] DOC=0. Skipped: DXVA1 Execute() failed, hr = 0x80004005."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTrace trace(5);
        Rig rig(c.mode, 1);
        rig.kit->Inject(c.fault);
        rig.Start();
        rig.Picture(0);
        rig.End();
        EXPECT_EQ(rig.Names(), c.calls);
        rig.ExpectNoFailedCheck();
        EXPECT_EQ(trace.rec().CountText(c.line ? c.line : ""), c.line ? 1 : 0);
        // The picture is still marked and reported; a failure also with event 4.
        EXPECT_EQ(rig.Count(1), 1u);
        EXPECT_EQ(rig.Count(4), c.line ? 1u : 0u);
        EXPECT_EQ(rig.Shown(), (std::vector<uint32_t>{c.line ? 2u : 1u}));
    }
}

TEST(Submission, BeginFramePendingWithoutEndIsAFailure) {
    ScopedTrace trace(5);
    Rig rig(2, 1);
    rig.kit->Inject({.call = "BeginFrame", .times = 5000, .result = E_PENDING});
    rig.Start();
    rig.Picture(0);
    rig.End();
    EXPECT_EQ(rig.kit->Calls("BeginFrame").size(), 1001u);
    EXPECT_TRUE(rig.kit->Calls("GetBuffer").empty());
    EXPECT_TRUE(rig.kit->Calls("EndFrame").empty());
    EXPECT_EQ(trace.rec().CountText("[HW] DOC=0. Skipped: DXVA2 Execute() failed, hr = 0x8000000a."), 1);
    EXPECT_EQ(rig.Count(4), 1u);
    EXPECT_EQ(rig.Count(1), 1u);
}

TEST(Submission, Dxva1BufferNeverFreeAfterAThousandPasses) {
    ScopedTrace trace(5);
    Rig rig(1, 2);
    // Every buffer of the slice-control type stays busy.
    rig.kit->Inject({.call = "GetBuffer", .type = 6, .times = 100000});
    rig.Start();
    rig.Picture(0);
    rig.End();
    EXPECT_EQ(rig.kit->Calls("GetBuffer").size(), 2u + 4 * 1000);  // four buffers, 1000 passes
    EXPECT_EQ(rig.Names().back(), "EndFrame");
    EXPECT_TRUE(rig.kit->Calls("Execute").empty());
    EXPECT_EQ(rig.kit->Calls("ReleaseBuffer").size(), 2u);
    rig.ExpectNoFailedCheck();
    EXPECT_EQ(rig.Count(4), 1u);
}

// A flush ends the open picture: the frame begun is ended with what it holds released,
// and the picture is neither marked nor reported. DXVA2 looks at the flush at every step
// (here the host's copy routine starts it while the buffers are held), DXVA1 at the
// picture end's start.
TEST(Submission, FlushEndsTheFrameWithoutMarking) {
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        Rig rig(mode, 1);
        rig.Create();
        static HwDecoderHandle* flushing;
        flushing = rig.handle;
        rig.output.context = &rig;
        rig.output.copy = [](void*, void*, const void*, uint32_t) { HwDec_SetFlushing(flushing, 1); };
        if (mode == 2) HwDec_SetHostCallbacks(rig.handle, &rig.output);
        rig.Start();
        rig.Picture(0);
        if (mode == 1) {
            // Once the worker has begun the frame.
            for (int i = 0; i < 20000 && rig.kit->Calls("BeginFrame").empty(); ++i) Sleep(1);
            HwDec_SetFlushing(rig.handle, 1);
        }
        rig.End();
        const Names names = rig.Names();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "EndFrame");
        if (mode == 1) EXPECT_EQ(names, (Names{"BeginFrame", "EndFrame"}));
        EXPECT_EQ(rig.kit->Calls("GetBuffer").size(), rig.kit->Calls("ReleaseBuffer").size());
        EXPECT_TRUE(rig.kit->Calls("Execute").empty());
        rig.ExpectNoFailedCheck();
        EXPECT_EQ(rig.Count(1), 0u);
        HwDec_SetFlushing(rig.handle, 0);
        EXPECT_TRUE(rig.Shown().empty());
    }
}

TEST(Submission, HostCallbacksCreateAtTheFirstPictureAndRetry) {
    Rig rig(4, 2);
    rig.kit->Inject({.call = "Create", .times = 2});
    rig.Start();
    for (uint32_t n = 0; n < 4; ++n) rig.Picture(n);
    rig.End();
    // Two pictures find no target (creation fails), the third creates it.
    EXPECT_EQ(rig.kit->Calls("Create").size(), 3u);
    EXPECT_EQ(rig.kit->Calls("Render").size(), 2u);
    EXPECT_EQ(rig.Count(1), 4u);  // every picture marked and reported
    rig.ExpectNoFailedCheck();
    HwDec_Delete(rig.handle);
    rig.handle = nullptr;
    EXPECT_EQ(rig.host->LiveTargets(), 0u);  // given back
}

TEST(Submission, DroppedPicturesAreNamedInEveryConfiguration) {
    struct Case {
        uint32_t mode;
        const char* line;
    };
    // A non-reference B picture right after the IDR picture, its list 0 below two.
    const Case cases[] = {{1, "[HW] DOC=4. Skipped: DXVA1 error protection."},
                          {4, "[HW] DOC=4. Skipped: DXVA1 error protection."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScopedTrace trace(5);
        Rig rig(c.mode, 2);
        rig.Start();
        rig.Picture(0);
        rig.Picture(1, {0}, 6);
        rig.End();
        EXPECT_EQ(trace.rec().CountText(c.line), 1);
        EXPECT_EQ(rig.Count(1), 2u);
        EXPECT_EQ(rig.Shown(), (std::vector<uint32_t>{1, 2}));
    }
}

}  // namespace

namespace {

TEST(Dxva1Access, RequestsPollTheBuffersOfATypeInTurn) {
    Dxva1Kit kit;
    AMVACompBufferInfo info[8] = {};
    uint32_t types = 8;
    kit.GetInternalCompBufferInfo(&types, info);
    std::atomic<uint32_t> stop{0};
    Dxva1Access a;
    a.Configure(&kit, info, types, &stop);
    ASSERT_EQ(a.BeginFrame(0), S_OK);
    void* p = nullptr;
    // The first request of a type tries index 0; the next ones go on from the last.
    ASSERT_EQ(a.GetBuffer(&p, DXVA_SLICE_CONTROL_BUFFER, false), S_OK);
    EXPECT_EQ(a.buffer_index(DXVA_SLICE_CONTROL_BUFFER), 0u);
    ASSERT_EQ(a.GetBuffer(&p, DXVA_SLICE_CONTROL_BUFFER, false), S_OK);
    EXPECT_EQ(a.buffer_index(DXVA_SLICE_CONTROL_BUFFER), 1u);
    // Busy buffers: with the stop flag set the request gives up after one pass over them.
    kit.Inject({.call = "GetBuffer", .type = DXVA_BITSTREAM_DATA_BUFFER, .times = 100000});
    stop = 1;
    EXPECT_EQ(a.GetBuffer(&p, DXVA_BITSTREAM_DATA_BUFFER, false), E_FAIL);
    EXPECT_EQ(kit.Calls("GetBuffer").size(), 2u + info[DXVA_BITSTREAM_DATA_BUFFER].dwNumCompBuffers);
    // A type the accelerator has no buffers of gets no attempt.
    stop = 0;
    EXPECT_EQ(a.GetBuffer(&p, DXVA_DEBLOCKING_CONTROL_BUFFER, false), E_FAIL);
    EXPECT_EQ(kit.Calls("GetBuffer").size(), 2u + info[DXVA_BITSTREAM_DATA_BUFFER].dwNumCompBuffers);
    a.ReleaseBufferIdx(DXVA_SLICE_CONTROL_BUFFER, 0);
    a.ReleaseBuffer(DXVA_SLICE_CONTROL_BUFFER);
    a.EndFrame(0);
    EXPECT_EQ(kit.Checks().failed(), 0u) << kit.Checks().Report();
}

// The macroblock sets hold several residual buffers of one type at once: a request
// passes by every buffer still held, whichever index the last request took, and takes a
// buffer again once it is released.
TEST(Dxva1Access, RequestsPassByTheBuffersStillHeld) {
    Dxva1Kit kit;
    AMVACompBufferInfo info[8] = {};
    uint32_t types = 8;
    kit.GetInternalCompBufferInfo(&types, info);
    std::atomic<uint32_t> stop{0};
    Dxva1Access a;
    a.Configure(&kit, info, types, &stop);
    const uint32_t n = info[DXVA_RESIDUAL_DIFFERENCE_BUFFER].dwNumCompBuffers;
    ASSERT_GE(n, 3u);
    ASSERT_EQ(a.BeginFrame(0), S_OK);
    void* p = nullptr;
    std::vector<uint32_t> got(n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(a.GetBufferLocked(&p, DXVA_RESIDUAL_DIFFERENCE_BUFFER, &got[i]), S_OK);
    // Every buffer held: the request fails without asking for one of them.
    stop = 1;
    uint32_t index = 0;
    EXPECT_EQ(a.GetBufferLocked(&p, DXVA_RESIDUAL_DIFFERENCE_BUFFER, &index), E_FAIL);
    stop = 0;
    // One in the middle comes back: the next request takes exactly that one.
    a.ReleaseBufferIdx(DXVA_RESIDUAL_DIFFERENCE_BUFFER, got[1]);
    ASSERT_EQ(a.GetBufferLocked(&p, DXVA_RESIDUAL_DIFFERENCE_BUFFER, &index), S_OK);
    EXPECT_EQ(index, got[1]);
    for (uint32_t i : got) a.ReleaseBufferIdx(DXVA_RESIDUAL_DIFFERENCE_BUFFER, i);
    a.EndFrame(0);
    EXPECT_EQ(kit.Checks().failed(), 0u) << kit.Checks().Report();
}

// An early single-slice non-reference B picture whose list 0 is short, at DOC 16 and 20.
TEST(Submission, ErrorProtectionOfEarlyBPicturesByConfiguration) {
    struct Case {
        uint32_t mode;
        int32_t doc;
        bool dropped;
    };
    // clang-format off
    const Case cases[] = {{1, 16, true}, {1, 20, false}, {4, 16, true}, {4, 20, false},
                          {2, 16, false},  // a stream that starts at an IDR picture
                          {2, 20, false}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " DOC " + std::to_string(c.doc));
        Rig rig(c.mode, 1);
        rig.Start(1);  // one reference: the B picture's list 0 holds one picture
        const uint32_t before = uint32_t(c.doc / 4);
        for (uint32_t n = 0; n < before; ++n) rig.Picture(n);
        rig.Picture(before, {0}, 6);
        rig.End();
        std::vector<uint32_t> shown(before, 1);
        shown.push_back(c.dropped ? 2 : 1);
        std::vector<uint32_t> got = rig.Shown();
        std::sort(got.begin(), got.end());  // the B picture's place in output order varies by its count
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(got, shown);
        if (c.mode != 4) EXPECT_EQ(rig.kit->Calls("Execute").size(), before + (c.dropped ? 0 : 1));
    }
}

// Intra-only decoding of a wide stream: a picture of fewer than 2000 bytes is dropped.
TEST(Submission, IntraOnlyWidePicturesOfFewBytesAreDropped) {
    for (uint32_t bytes : {1999u, 2000u}) {
        SCOPED_TRACE(bytes);
        ScopedTrace trace(5);
        Rig rig(2, 1);
        rig.Create();
        SpsSyntax sps = FixtureSps(77);
        sps.pic_width_in_mbs_minus1 = 119;
        sps.pic_height_in_map_units_minus1 = 8;
        rig.Feed(AnnexBSps(sps));
        PpsSyntax pps;
        pps.entropy_coding_mode_flag = 0;
        rig.Feed(AnnexBPps(pps));
        SliceSpec s;
        s.idr = true;
        s.payload_bytes = 0;
        const uint32_t empty = uint32_t(SliceNal(s).size());
        s.payload_bytes = bytes - empty;
        std::vector<uint8_t> unit = SliceNal(s);
        ASSERT_EQ(unit.size(), bytes);
        FeedUnit(rig.handle, unit, 5);
        rig.End();
        const bool dropped = bytes < 2000;
        EXPECT_EQ(trace.rec().CountText("[HW] DOC=0. Skipped: frame_length(1999) < 2000."), dropped ? 1 : 0);
        EXPECT_EQ(rig.kit->Calls("Execute").size(), dropped ? 0u : 1u);
        EXPECT_EQ(rig.Shown(), (std::vector<uint32_t>{dropped ? 2u : 1u}));
    }
}

}  // namespace

#include "platform/display_adapters.h"

namespace {

// A dropped picture is still executed on other adapters than AMD's while the stream has
// just lost pictures (a jump in frame_num), and not on AMD's.
TEST(Submission, DroppedAfterAFrameGapExecutedExceptOnAmd) {
    for (bool amd : {false, true}) {
        SCOPED_TRACE(amd);
        SetDisplayAdaptersOverride({{true, amd ? "PCI\\VEN_1002&DEV_67DF" : "PCI\\VEN_10DE&DEV_1B80"}});
        Rig rig(2, 1);
        rig.Create();
        ClearDisplayAdaptersOverride();
        ASSERT_EQ(rig.decoder().amd_adapter(), amd ? 1u : 0u);
        rig.Start();
        for (uint32_t n = 0; n < 7; ++n) rig.Picture(n);  // DOC 0 to 24
        rig.Picture(9);                                   // frame_num jumps by 3 at DOC 28
        rig.End();
        EXPECT_EQ(rig.kit->Calls("Execute").size(), amd ? 7u : 8u);
        std::vector<uint32_t> shown = rig.Shown();
        ASSERT_EQ(shown.size(), 8u);
        EXPECT_EQ(shown.back(), 2u);
        rig.ExpectNoFailedCheck();
    }
}

// A picture of more slices than a picture of the Part's queue: an entry each.
TEST(Submission, EverySliceHasItsSliceControlEntry) {
    for (uint32_t raw : {1u, 2u}) {
        SCOPED_TRACE(raw);
        AccelKitConfig config;
        config.pools = Dxva2Kit::DefaultConfig().pools;
        for (BufferPool& p : config.pools)
            if (p.type == DXVA2_SliceControlBufferType) p.size = 64 * 864;
        Rig rig(2, raw, config);
        rig.Start();
        std::vector<uint32_t> slices;
        for (uint32_t i = 0; i < 45; ++i) slices.push_back(2 * i);
        rig.Picture(0, slices);
        rig.End();
        const std::vector<AccelCall> exec = rig.kit->Calls("Execute");
        ASSERT_EQ(exec.size(), 1u);
        EXPECT_EQ(exec[0].args[6], 45u * (raw == 2 ? 10 : 864));
        rig.ExpectNoFailedCheck();
    }
}

}  // namespace

namespace {

// Keeps the descriptions of every Execute whole.
class DescribingKit : public Dxva2Kit {
public:
    using Dxva2Kit::Dxva2Kit;
    HRESULT Execute(const DXVA2_DecodeExecuteParams* params) override {
        executes.push_back({params->pCompressedBuffers, params->pCompressedBuffers + params->NumCompBuffers});
        extension.push_back(params->pExtensionData);
        return Dxva2Kit::Execute(params);
    }
    std::vector<std::vector<DXVA2_DecodeBufferDesc>> executes;
    std::vector<void*> extension;
};

TEST(Submission, Dxva2DescriptionsOfABitstreamPicture) {
    AccelKitConfig config = Dxva2Kit::DefaultConfig();
    config.surface_count = kSurfaces;
    config.bitstream_raw = 2;
    DescribingKit kit(config);
    Rig rig(2, 2);
    rig.params.dxva2_decoder = &kit;
    for (uint32_t i = 0; i < kSurfaces; ++i) rig.params.render_targets[i] = kit.RenderTarget(i);
    rig.kit = &kit;
    rig.Create();
    HostCallbackTable output = kit.OutputInfo(true);  // its private data: the state of the bitstream
    HwDec_SetHostCallbacks(rig.handle, &output);
    rig.Start();
    rig.Picture(0, {0, 40});
    rig.End();
    ASSERT_EQ(kit.executes.size(), 1u);
    const std::vector<DXVA2_DecodeBufferDesc>& d = kit.executes[0];
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(kit.extension[0], nullptr);
    const uint32_t types[4] = {0, 4, 5, 6};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d[i].CompressedBufferType, types[i]);
        EXPECT_EQ(d[i].BufferIndex, 0u);
        EXPECT_EQ(d[i].DataOffset, 0u);
        EXPECT_EQ(d[i].NumMBsInBuffer, i >= 2 ? 99u : 0u);
        EXPECT_EQ(d[i].pvPVPState, i == 3 ? static_cast<void*>(static_cast<AccelRecorder*>(&kit)) : nullptr);
    }
    EXPECT_EQ(d[2].DataSize, 20u);
    EXPECT_EQ(d[3].DataSize, 256u);  // two slices, each padded to 128 bytes
    const Names host = {"OutputState", "OutputNotify", "OutputPrivateData", "BeginFrame"};
    const Names names = rig.Names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(Names(names.begin(), names.begin() + 4), host);
    EXPECT_EQ(kit.Calls("OutputCopy").size(), 1u);
    rig.ExpectNoFailedCheck();
    HwDec_Delete(rig.handle);
    rig.handle = nullptr;
}

// Intra-only decoding of a field stream: after the second field of a frame no picture
// stays a reference; after a frame nothing changes.
TEST(Submission, IntraOnlyFieldPairsLeaveNoReference) {
    for (bool fields : {true, false}) {
        SCOPED_TRACE(fields);
        Rig rig(2, 1);
        rig.Create();
        SpsSyntax sps = FixtureSps(77);
        sps.pic_width_in_mbs_minus1 = 10;
        sps.pic_height_in_map_units_minus1 = fields ? 4 : 8;
        sps.frame_mbs_only_flag = fields ? 0 : 1;
        rig.Feed(AnnexBSps(sps));
        PpsSyntax pps;
        pps.entropy_coding_mode_flag = 0;
        rig.Feed(AnnexBPps(pps));
        auto frame = [&](uint32_t frame_num) {
            for (int field : fields ? std::vector<int>{0, 1} : std::vector<int>{-1}) {
                SliceSpec s;
                s.idr = frame_num == 0;
                s.frame_num = frame_num;
                s.field = field;
                FeedUnit(rig.handle, SliceNal(s), 5);
            }
            rig.End();
        };
        frame(0);
        // A reference left from before, on a record no picture of this run takes.
        SurfaceRecord* other = rig.decoder().frame_manager().record(0, int32_t(kSurfaces) - 1);
        other->flags = kSurfShortFrame | kSurfComplete;
        frame(1);
        EXPECT_EQ(other->flags & kSurfAnyRef, fields ? 0u : uint32_t(kSurfShortFrame));
    }
}

}  // namespace

namespace {

// An early picture whose list modification failed is still executed (except on AMD's
// adapters), and a failure of that Execute counts as success: no line, no event.
TEST(Submission, EarlyPictureOfAFailedModificationIsExecutedAnyway) {
    for (bool amd : {false, true}) {
        SCOPED_TRACE(amd);
        ScopedTrace trace(5);
        SetDisplayAdaptersOverride({{true, amd ? "PCI\\VEN_1002&DEV_67DF" : "PCI\\VEN_10DE&DEV_1B80"}});
        Rig rig(1, 1);
        rig.Create();
        ClearDisplayAdaptersOverride();
        rig.kit->Inject({.call = "Execute", .skip = 2});
        rig.Start();
        rig.Picture(0);
        rig.Picture(1);
        rig.Picture(2);  // DOC 8
        // Once its frame is begun, the picture is marked as the header parse marks a failed
        // modification.
        for (int i = 0; i < 20000 && rig.kit->Calls("BeginFrame").size() < 3; ++i) Sleep(1);
        // The worker reads the records under the frame-manager lock; so does the test.
        SurfaceRecord* current = nullptr;
        {
            CriticalSectionLock lock(*rig.decoder().surface_calls().lock);
            FrameManager& fm = rig.decoder().frame_manager();
            for (int32_t i = 0; i < fm.records_per_view(); ++i)
                if (fm.record(0, i)->flags & kSurfBeingDecoded) current = fm.record(0, i);
            ASSERT_NE(current, nullptr);
            current->flags |= kSurfNotShown | kSurfModificationFailed;
        }
        rig.End();
        EXPECT_EQ(rig.kit->Calls("Execute").size(), amd ? 2u : 3u);
        EXPECT_EQ(trace.rec().CountText("[HW] DOC=8. Skipped: DXVA1 Execute() failed, hr = 0x80004005."), 0);
        EXPECT_EQ(rig.Count(4), 0u);
        EXPECT_EQ(current->flags & kSurfModificationFailed, 0u);
        EXPECT_EQ(rig.Shown(), (std::vector<uint32_t>{1, 1, 2}));
    }
}

}  // namespace

namespace {

// Pictures of slice groups are not sent: named at level 4 in every configuration; DXVA
// frames are ended unexecuted and the picture is not shown; host callbacks still mark it.
TEST(Submission, SliceGroupPicturesAreNotSent) {
    for (uint32_t mode : {1u, 2u, 4u}) {
        SCOPED_TRACE(mode);
        ScopedTrace trace(5);
        Rig rig(mode, 2);
        rig.Create();
        SpsSyntax sps = FixtureSps(66);
        sps.pic_width_in_mbs_minus1 = 10;
        sps.pic_height_in_map_units_minus1 = 8;
        rig.Feed(AnnexBSps(sps));
        PpsSyntax pps;
        pps.entropy_coding_mode_flag = 0;
        pps.num_slice_groups_minus1 = 1;
        pps.slice_group_map_type = 0;
        pps.run_length_minus1 = {10, 10};
        rig.Feed(AnnexBPps(pps));
        rig.Picture(0);
        rig.End();
        EXPECT_EQ(trace.rec().CountText("[HW] DOC=0. Skipped: FEATURE_FMO."), 1);
        EXPECT_TRUE(rig.kit->Calls("Execute").empty());
        EXPECT_TRUE(rig.kit->Calls("Render").empty());
        if (mode == 1) EXPECT_EQ(rig.Names(), (Names{"BeginFrame", "EndFrame"}));
        if (mode == 2) EXPECT_TRUE(rig.Names().empty());
        EXPECT_EQ(rig.Count(1), mode == 4 ? 1u : 0u);
        EXPECT_EQ(rig.Shown(), mode == 4 ? std::vector<uint32_t>{2} : std::vector<uint32_t>{});
        rig.ExpectNoFailedCheck();
    }
}

}  // namespace

namespace {

// The pauses the decoder's threads make (longer than the 1 ms polls), each with the
// frames the accelerator had ended when it began.
struct PauseLog {
    std::mutex lock;
    std::vector<std::pair<uint32_t, size_t>> pauses;
    std::atomic<AccelRecorder*> kit{nullptr};
};
PauseLog g_pauses;

// Only the first picture of a DXVA2 stream with long slice control is followed by the
// pause, after its EndFrame: not the later ones, not short slice control, not DXVA1.
TEST(Submission, FirstLongSliceControlPictureIsFollowedByAPause) {
    struct Case {
        uint32_t mode, raw;
        std::vector<std::pair<uint32_t, size_t>> pauses;
    };
    const Case cases[] = {{2, 1, {{150, 1}}}, {2, 2, {}}, {1, 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " raw " + std::to_string(c.raw));
        Rig rig(c.mode, c.raw);
        g_pauses.pauses.clear();
        g_pauses.kit = rig.kit;
        SetSleepObserver([](uint32_t ms) {
            if (ms <= 1) return;
            const size_t ended = g_pauses.kit.load()->Calls("EndFrame").size();
            std::lock_guard<std::mutex> g(g_pauses.lock);
            g_pauses.pauses.push_back({ms, ended});
        });
        rig.Start();
        for (uint32_t n = 0; n < 3; ++n) rig.Picture(n);
        rig.End();
        SetSleepObserver(nullptr);
        EXPECT_EQ(rig.kit->Calls("EndFrame").size(), 3u);
        std::lock_guard<std::mutex> g(g_pauses.lock);
        EXPECT_EQ(g_pauses.pauses, c.pauses);
    }
}

// A DXVA1 request whose buffers all stay busy polls them 1,000 times; once the stop
// flag is raised it ends after the pass under way, through every request routine.
TEST(Dxva1Access, BusyBuffersAThousandPassesOrUntilTheStopFlag) {
    enum Routine { kNoQuery,
                   kQuery,
                   kLocked };
    for (Routine routine : {kNoQuery, kQuery, kLocked}) {
        for (bool stop_midway : {false, true}) {
            SCOPED_TRACE(std::to_string(int(routine)) + (stop_midway ? " stopped" : " busy"));
            Dxva1Kit kit;
            AMVACompBufferInfo info[8] = {};
            uint32_t types = 8;
            kit.GetInternalCompBufferInfo(&types, info);
            const uint32_t n = info[DXVA_BITSTREAM_DATA_BUFFER].dwNumCompBuffers;
            ASSERT_GT(n, 0u);
            std::atomic<uint32_t> stop{0};
            Dxva1Access a;
            a.Configure(&kit, info, types, &stop);
            ASSERT_EQ(a.BeginFrame(0), S_OK);
            kit.Inject({.call = "GetBuffer", .type = DXVA_BITSTREAM_DATA_BUFFER, .times = 1000000});
            // Raised from another thread once ten passes were made; the calls made by then.
            std::atomic<size_t> at_stop{0};
            std::thread stopper;
            if (stop_midway)
                stopper = std::thread([&] {
                    while (kit.Calls("GetBuffer").size() < 10 * n) Sleep(1);
                    stop = 1;
                    at_stop = kit.Calls("GetBuffer").size();
                });
            void* p = nullptr;
            uint32_t index = 77;
            const HRESULT hr = routine == kLocked ? a.GetBufferLocked(&p, DXVA_BITSTREAM_DATA_BUFFER, &index)
                                                  : a.GetBuffer(&p, DXVA_BITSTREAM_DATA_BUFFER, routine == kQuery);
            if (stopper.joinable()) stopper.join();
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(index, 77u);
            const size_t calls = kit.Calls("GetBuffer").size();
            EXPECT_EQ(calls % n, 0u);  // whole passes
            if (stop_midway) {
                EXPECT_LE(calls, at_stop.load() + n);
            } else {
                EXPECT_EQ(calls, size_t(n) * 1000);
            }
            if (routine != kNoQuery) EXPECT_EQ(kit.Calls("QueryRenderStatus").size(), calls);
            a.EndFrame(0);
        }
    }
}

}  // namespace
