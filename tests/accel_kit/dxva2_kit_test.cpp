// The DXVA2 test accelerator: a sound bitstream frame passes every check, and each
// check fires on a deliberately wrong call sequence, named with the picture's decode
// number; injected faults and the call log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "accel_kit/dxva2_kit.h"
#include "accel_kit/kit_fixture.h"
#include "platform/dxva_h264.h"

namespace {

// Runs a test accelerator through sound and deliberately broken DXVA2 frames and compares its
// recorded failures and call log with the expected ones. A sound frame goes Begin, GetAll, Fill,
// ReleaseAll, Execute, End. Buffers must be back with the kit before Execute, so edits to their
// contents belong between Fill and the release, while the descriptions live in the driver and may
// change up to Execute. Later tests cover injected faults, a second field, how lists name
// references, and custom pools. This pair keeps what GetBuffer returned for one type.
struct Held {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

// Drives a Dxva2Kit the way a bitstream decoder does, one step at a time.
class Dxva2Frame {
public:
    explicit Dxva2Frame(Dxva2Kit& kit) : kit(kit) {}
    Dxva2Kit& kit;
    // Indexed by buffer type; a bitstream frame uses 0, 4, 5 and 6. Pointers outlive the release,
    // so a case can write to a buffer it no longer holds.
    Held buf[8];
    // Filled in the order of types 0, 4, 5, 6, so desc[2] is slice control and desc[3] the
    // bitstream. params points into this array, so a change made after Fill still reaches Execute.
    DXVA2_DecodeBufferDesc desc[4]{};
    DXVA2_DecodeExecuteParams params{};

    uint32_t target = 0;
    uint32_t feedback = 0;
    void Begin(uint32_t surface = 3) {
        // Kept for Fill, which names this surface as the current picture; the kit reports a
        // CurrPic that differs from the frame's target.
        target = surface;
        EXPECT_EQ(kit.BeginFrame(kit.RenderTarget(surface), nullptr), S_OK);
    }
    HRESULT Get(uint32_t type) {
        void* p = nullptr;
        HRESULT hr = kit.GetBuffer(type, &p, &buf[type].size);
        buf[type].bytes = static_cast<uint8_t*>(p);
        return hr;
    }
    void GetAll() {
        for (uint32_t t : {0u, 4u, 6u, 5u}) ASSERT_EQ(Get(t), S_OK);
    }
    void Fill(uint32_t slices = 1) {
        WritePictureParams(buf[0].bytes, target, ++feedback);
        std::memset(buf[4].bytes, 16, 224);
        uint32_t at = 0;
        for (uint32_t i = 0; i < slices; ++i) {
            // Slices start 40 macroblocks apart, so three of them start at 0, 40 and 80. The
            // number goes into both the slice header and the control entry, because the kit
            // compares the two.
            const std::vector<uint8_t> unit = KitSlice(i * 40);
            std::memcpy(buf[6].bytes + at, unit.data(), unit.size());
            const DXVA_Slice_H264_Long s = KitLongSlice(at, uint32_t(unit.size()), i * 40);
            std::memcpy(buf[5].bytes + i * 864, &s, sizeof(s));
            // Units lie back to back: each control entry's location is the sum of the sizes before
            // it, and the final sum is the bitstream's data size.
            at += uint32_t(unit.size());
        }
        const uint32_t sizes[4][2] = {{0, 1040}, {4, 224}, {5, slices * 864}, {6, at}};
        for (int i = 0; i < 4; ++i) {
            desc[i] = DXVA2_DecodeBufferDesc{};
            desc[i].CompressedBufferType = sizes[i][0];
            desc[i].DataSize = sizes[i][1];
        }
        params = {4, desc, nullptr};
    }
    // A frame begun and its four buffers obtained and filled.
    void Ready(uint32_t slices = 1) {
        Begin();
        GetAll();
        Fill(slices);
    }
    void ReleaseAll() {
        for (uint32_t t : {0u, 5u, 4u, 6u}) EXPECT_EQ(kit.ReleaseBuffer(t), S_OK);
    }
    HRESULT Execute() { return kit.Execute(&params); }
    HRESULT End() { return kit.EndFrame(nullptr); }
    void Whole(uint32_t surface = 3) {
        Begin(surface);
        GetAll();
        Fill();
        ReleaseAll();
        EXPECT_EQ(Execute(), S_OK);
        EXPECT_EQ(End(), S_OK);
    }
};

TEST(Dxva2Kit, SoundBitstreamFramesPassEveryCheck) {
    Dxva2Kit kit;
    Dxva2Frame f(kit);
    f.Whole(3);
    f.Whole(4);
    // Several slices in one picture.
    f.Begin(5);
    f.GetAll();
    f.Fill(3);
    f.ReleaseAll();
    EXPECT_EQ(f.Execute(), S_OK);
    EXPECT_EQ(f.End(), S_OK);
    // A frame without Execute is legal.
    f.Begin(6);
    EXPECT_EQ(f.End(), S_OK);
    const AccelChecks c = kit.Checks();
    EXPECT_EQ(c.failed(), 0u) << c.Report();
    EXPECT_GT(c.checks(), 40u);
    EXPECT_EQ(c.Summary().rfind("accel_checks=", 0), 0u);
    EXPECT_NE(c.Summary().find(" failed=0 protocol=0 content=0 unknown=0"), std::string::npos);
}

struct WrongCase {
    const char* name;
    std::function<void(Dxva2Frame&)> run;
    const char* fragment;
    CheckKind kind;
    // The sound picture run before a case is 0, and the first one the case opens is 1. Calls that
    // open none are reported under the latest number.
    uint32_t picture = 1;  // decode number the failure names
};

TEST(Dxva2Kit, EachCheckFiresOnAWrongSequence) {
    const WrongCase cases[] = {
        {"GetBuffer before BeginFrame", [](Dxva2Frame& f) { f.Get(0); }, "outside a frame",
         CheckKind::kProtocol, 0},
        {"BeginFrame twice", [](Dxva2Frame& f) { f.Begin(); f.kit.BeginFrame(f.kit.RenderTarget(4), nullptr); },
         "BeginFrame while a frame is open", CheckKind::kProtocol},
        {"foreign target",
         [](Dxva2Frame& f) {
             // Has index 3 like a real target but is not one of the kit's own surfaces, so a valid
             // index alone is not enough.
             Dxva2KitSurface other(3);
             f.kit.BeginFrame(&other, nullptr);
         },
         "not a render target", CheckKind::kProtocol, 0},
        {"Execute before the release",
         [](Dxva2Frame& f) {
             f.Ready();
             f.Execute();
         },
         "Execute while a buffer is held", CheckKind::kProtocol},
        {"written after the release",
         [](Dxva2Frame& f) {
             f.Ready();
             f.ReleaseAll();
             // Falls between release and Execute, but the change is reported at EndFrame, so the
             // case has to go on to End.
             f.buf[0].bytes[100] = 1;
             f.Execute();
             f.End();
         },
         "written after it was handed back (seen at EndFrame)", CheckKind::kProtocol},
        {"written after EndFrame",
         [](Dxva2Frame& f) {
             f.Whole();
             f.buf[6].bytes[0] = 9;
             // Opens picture 2, and the late write is reported under that number although it
             // followed picture 1.
             f.Begin();
             f.Get(6);
         },
         "written after it was handed back (seen at its next GetBuffer)", CheckKind::kProtocol,
         2},
        {"written past the size",
         [](Dxva2Frame& f) {
             // States 512 bytes for a buffer the kit otherwise gives as 4096. The overrun is
             // reported by the time the buffers are released, without an Execute.
             f.kit.Inject({.call = "GetBuffer", .type = 0, .result = S_OK, .short_size = 512});
             f.Ready();  // 1040 bytes into 512
             f.ReleaseAll();
         },
         "written past the 512 bytes GetBuffer gave", CheckKind::kProtocol},
        {"description beyond the buffer",
         [](Dxva2Frame& f) {
             f.Ready();
             f.ReleaseAll();
             // An offset equal to the buffer's size leaves no room, so even the first described
             // byte lies outside.
             f.desc[3].DataOffset = f.buf[6].size;
             f.Execute();
         },
         "bytes of a", CheckKind::kProtocol},
        {"description of a buffer not released",
         [](Dxva2Frame& f) {
             f.Ready();
             f.ReleaseAll();
             f.desc[1].CompressedBufferType = 2;
             f.Execute();
         },
         "names a buffer not released in this frame", CheckKind::kProtocol},
        {"type named twice",
         [](Dxva2Frame& f) {
             f.Ready();
             f.ReleaseAll();
             f.desc[1] = f.desc[0];
             f.Execute();
         },
         "names its type twice", CheckKind::kProtocol},
        {"release of a buffer not held", [](Dxva2Frame& f) { f.Begin(); f.kit.ReleaseBuffer(4); },
         "ReleaseBuffer of type 4 that is not held", CheckKind::kProtocol},
        {"EndFrame with a buffer held", [](Dxva2Frame& f) { f.Begin(); f.Get(6); f.End(); },
         "EndFrame while a buffer is held", CheckKind::kProtocol},
        {"EndFrame without a frame", [](Dxva2Frame& f) { f.End(); }, "EndFrame without a frame",
         CheckKind::kProtocol, 0},
        {"picture parameters of a wrong size",
         [](Dxva2Frame& f) {
             f.Ready();
             f.ReleaseAll();
             f.desc[0].DataSize = 1024;
             f.Execute();
         },
         "has data size 1024, not 1040", CheckKind::kProtocol},
        {"slice control past the bitstream",
         [](Dxva2Frame& f) {
             f.Ready();
             // The control entry still claims the whole unit from offset 0, so it runs past a
             // bitstream now described as 6 bytes.
             f.desc[3].DataSize = 6;
             f.ReleaseAll();
             f.Execute();
         },
         "lies outside the bitstream", CheckKind::kContent},
        {"slice not at a start code",
         [](Dxva2Frame& f) {
             f.Ready(2);
             auto* s = reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes + 864);
             // Moving the start forward by one and cutting the length by one keeps the end in
             // place. The entry stays inside the bitstream and clear of the first slice, so the
             // missing start code is what is left to report.
             s->BSNALunitDataLocation += 1;
             s->SliceBytesInBuffer -= 1;
             f.ReleaseAll();
             f.Execute();
         },
         "does not begin with a start code", CheckKind::kContent},
        {"overlapping slices",
         [](Dxva2Frame& f) {
             f.Ready(2);
             reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes)->SliceBytesInBuffer += 3;
             f.ReleaseAll();
             f.Execute();
         },
         "overlaps or precedes", CheckKind::kContent},
        {"one entry over two slices",
         [](Dxva2Frame& f) {
             f.Ready(2);
             // Stretches the first entry into the unit behind it. Cutting the description to 864
             // bytes then drops the second entry, which would otherwise overlap.
             reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes)->SliceBytesInBuffer *= 2;
             f.desc[2].DataSize = 864;
             f.ReleaseAll();
             f.Execute();
         },
         "spans more than one NAL unit", CheckKind::kContent},
        {"not a slice",
         [](Dxva2Frame& f) {
             f.Ready();
             // Byte 3 is the NAL header after a three-byte start code, and its low five bits are
             // the type: 0x67 & 0x1F = 7.
             f.buf[6].bytes[3] = 0x67;  // an SPS
             f.ReleaseAll();
             f.Execute();
         },
         "is not a slice NAL unit (type 7)", CheckKind::kContent},
        {"CurrPic is not the target",
         [](Dxva2Frame& f) {
             f.Ready();
             reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes)->CurrPic.bPicEntry = 4;
             f.ReleaseAll();
             f.Execute();
         },
         "CurrPic names surface 4, the frame's target is 3", CheckKind::kContent},
        {"the target holds a reference",
         [](Dxva2Frame& f) {
             f.Ready();
             reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes)->RefFrameList[1].bPicEntry = 3;
             f.ReleaseAll();
             f.Execute();
         },
         "the target surface 3 is a reference (RefFrameList entry 1)", CheckKind::kContent},
        {"the target is held by the host",
         [](Dxva2Frame& f) {
             // Must come before Begin, where the target is examined. BeginFrame still returns
             // S_OK, and the problem shows up in the checks alone.
             f.kit.SetHostHolds(3, true);
             f.Begin(3);
         },
         "the target surface 3 is still held by the host", CheckKind::kContent},
        {"a status report number skipped",
         [](Dxva2Frame& f) {
             f.Ready();
             // Fill wrote 2 here after the sound picture's 1, so 5 leaves a gap. The failure needs
             // no Execute.
             reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes)->StatusReportFeedbackNumber = 5;
             f.ReleaseAll();
         },
         "StatusReportFeedbackNumber 5 follows 1", CheckKind::kContent},
        {"a wrong list entry",
         [](Dxva2Frame& f) {
             f.Ready();
             // In the default configuration this is a surface index, and RefFrameList names no
             // surface 8.
             reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes)->RefPicList[0][0].bPicEntry = 8;
             f.ReleaseAll();
             f.Execute();
         },
         "slice 0 RefPicList[0][0] names no picture of RefFrameList (by surface index)",
         CheckKind::kContent},
        {"an entry beyond the active count",
         [](Dxva2Frame& f) {
             f.Ready();
             // The slice has one active entry in list 0, so position 1 must stay unused.
             reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes)->RefPicList[0][1].bPicEntry = 9;
             f.ReleaseAll();
             f.Execute();
         },
         "RefPicList[0][1] is filled beyond the list's active count", CheckKind::kContent},
        {"first_mb_in_slice of another slice",
         [](Dxva2Frame& f) {
             f.Ready(2);
             reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes + 864)->first_mb_in_slice = 41;
             f.ReleaseAll();
             f.Execute();
         },
         "slice 1: first_mb_in_slice 41, the header has 40", CheckKind::kContent},
        {"slice_type of another slice",
         [](Dxva2Frame& f) {
             f.Ready();
             // In H.264 both 0 and 5 mean a P slice, but the kit compares the raw values, so 0
             // against 5 fails.
             reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes)->slice_type = 0;
             f.ReleaseAll();
             f.Execute();
         },
         "slice 0: slice_type 0, the header has 5", CheckKind::kContent},
        {"a field picture of frame slices",
         [](Dxva2Frame& f) {
             f.Ready();
             auto* pp = reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes);
             SetBits(pp->wBitFields, PicParamsBits::field_pic_flag, 1);
             f.ReleaseAll();
             f.Execute();
         },
         "field_pic_flag differs from the header", CheckKind::kContent},
        {"a non-reference picture of reference slices",
         [](Dxva2Frame& f) {
             f.Ready();
             // The slice NAL units have a nonzero nal_ref_idc, so clearing the flag contradicts
             // them.
             SetBits(reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes)->wBitFields, PicParamsBits::RefPicFlag, 0);
             f.ReleaseAll();
             f.Execute();
         },
         "RefPicFlag differs from nal_ref_idc", CheckKind::kContent},
        {"an intra picture of P slices",
         [](Dxva2Frame& f) {
             f.Ready();
             SetBits(reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes)->wBitFields, PicParamsBits::IntraPicFlag, 1);
             f.ReleaseAll();
             f.Execute();
         },
         "IntraPicFlag differs from the picture's slice types", CheckKind::kContent},
    };
    for (const WrongCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dxva2Kit kit;
        Dxva2Frame f(kit);
        // One sound picture first: failures carry the decode number of the second.
        f.Whole(1);
        c.run(f);
        const AccelChecks checks = kit.Checks();
        ASSERT_TRUE(checks.Failed(c.fragment)) << checks.Report();
        bool found = false;
        for (const CheckFailure& fail : checks.failures()) {
            if (fail.what.find(c.fragment) == std::string::npos) continue;
            found = true;
            EXPECT_EQ(int(fail.kind), int(c.kind));
            EXPECT_EQ(fail.picture, c.picture);
        }
        EXPECT_TRUE(found);
    }
}

TEST(Dxva2Kit, InjectedFaultsAndTheCallLog) {
    Dxva2Kit kit;
    kit.Inject({.call = "BeginFrame", .times = 3, .result = E_PENDING});
    // skip lets that many matching calls through first: the type 6 request in GetAll succeeds, the
    // next one fails, and the fault is then used up.
    kit.Inject({.call = "GetBuffer", .type = 6, .skip = 1, .result = E_FAIL});
    kit.Inject({.call = "Execute", .skip = 1, .throws = true});
    Dxva2Frame f(kit);
    // Refused calls are logged but open no frame and take no decode number, so the log holds five
    // BeginFrame calls while the last is picture 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kit.BeginFrame(kit.RenderTarget(2), nullptr), E_PENDING);
    f.Begin(2);
    f.GetAll();
    f.Fill();
    f.ReleaseAll();
    EXPECT_EQ(f.Execute(), S_OK);
    EXPECT_EQ(f.End(), S_OK);
    f.Begin(3);
    EXPECT_EQ(f.Get(0), S_OK);
    EXPECT_EQ(f.Get(6), E_FAIL);  // the second request of type 6
    EXPECT_EQ(f.Get(6), S_OK);    // fails once
    // Takes the next report number, 2 after 1, so that the final expectation of no failed checks
    // can hold.
    WritePictureParams(f.buf[0].bytes, 3, ++f.feedback);
    EXPECT_EQ(kit.ReleaseBuffer(0), S_OK);
    EXPECT_EQ(kit.ReleaseBuffer(6), S_OK);
    f.desc[0].CompressedBufferType = 0;
    // Describes the picture parameters alone, with the 1040 bytes desc[0] kept from Fill. As the
    // second Execute, it meets the fault that skipped the first.
    f.params = {1, f.desc, nullptr};
    EXPECT_THROW(f.Execute(), AccelKitException);

    const std::vector<AccelCall> begins = kit.Calls("BeginFrame");
    ASSERT_EQ(begins.size(), 5u);
    EXPECT_EQ(begins[0].result, E_PENDING);
    EXPECT_EQ(begins[3].args, (std::vector<uint64_t>{2, 0}));
    EXPECT_EQ(begins[4].args[0], 3u);
    EXPECT_EQ(begins[4].picture, 1u);
    const std::vector<AccelCall> gets = kit.Calls("GetBuffer");
    EXPECT_EQ(gets[0].args, (std::vector<uint64_t>{0, 4096}));  // type, size given
    // The log gives the number of descriptions first, then a type and data size for each in array
    // order.
    EXPECT_EQ(kit.Calls("Execute").front().args,
              (std::vector<uint64_t>{4, 0, 1040, 4, 224, 5, 864, 6, KitSlice(0).size()}));
    EXPECT_NE(kit.Log().front().ToString().find("BeginFrame(2, 0) = 0x8000000a"), std::string::npos);
    EXPECT_EQ(kit.Checks().failed(), 0u) << kit.Checks().Report();
}

TEST(Dxva2Kit, ASecondFieldMayReferToItsFirstFieldOnly) {
    // A bottom field on surface 3 whose top field (same surface) is RefFrameList entry 1:
    // sound while only the top field is marked; the bottom one too makes it a reference.
    for (uint32_t used : {1u, 3u}) {
        Dxva2Kit kit;
        Dxva2Frame f(kit);
        f.Ready();
        auto* pp = reinterpret_cast<DXVA_PicParams_H264*>(f.buf[0].bytes);
        pp->CurrPic = DXVA_PicEntry_H264::Make(3, 1);
        SetBits(pp->wBitFields, PicParamsBits::field_pic_flag, 1);
        pp->RefFrameList[1] = DXVA_PicEntry_H264::Make(3, 0);
        // Every RefFrameList entry has two bits, top field first, so entry 1 owns bits 2 and 3: 1
        // << 2 = 4 marks its top field, 3 << 2 = 12 marks both.
        pp->UsedForReferenceFlags |= used << 2;
        f.ReleaseAll();
        f.Execute();
        // Looks for one text instead of a failure count of zero, because the slices are still
        // frame slices and the field_pic_flag check fires too.
        EXPECT_EQ(kit.Checks().Failed("the target surface 3 is a reference"), used == 3)
            << kit.Checks().Report();
    }
}

TEST(Dxva2Kit, PrivateGuidSettingChoosesHowListsNameReferences) {
    // Without the private GUID, bitstream lists name RefFrameList positions; in the
    // macroblock configuration they always do.
    for (uint32_t raw : {1u, 0u}) {
        // Position 0 holds a picture; position 9 lies within the 16-entry RefFrameList but is
        // empty.
        for (uint32_t entry : {0u, 9u}) {
            AccelKitConfig c = Dxva2Kit::DefaultConfig();
            c.private_guid = 0;
            c.bitstream_raw = raw;
            Dxva2Kit kit(c);
            Dxva2Frame f(kit);
            f.Ready();
            reinterpret_cast<DXVA_Slice_H264_Long*>(f.buf[5].bytes)->RefPicList[0][0].bPicEntry = uint8_t(entry);
            f.ReleaseAll();
            f.Execute();
            const AccelChecks checks = kit.Checks();
            EXPECT_EQ(checks.Failed("names no picture of RefFrameList (by position)"), entry == 9)
                << raw << " " << entry << "\n"
                << checks.Report();
        }
    }
}

TEST(Dxva2Kit, SurfaceCountAndPoolsAreConfigurable) {
    AccelKitConfig c = Dxva2Kit::DefaultConfig();
    // The highest count the kit accepts: surface indices run to 62, and 64 makes the constructor
    // throw at the end of the test.
    c.surface_count = 63;
    c.width = 32;
    c.height = 16;
    // Replaces the default pools with one, given as type, number of buffers and bytes per buffer.
    // Type 6 is left without a pool, so the request for it below gets E_INVALIDARG.
    c.pools = {{DXVA2_PictureParametersBufferType, 2, 2048}};
    Dxva2Kit kit(c);
    EXPECT_NE(kit.RenderTarget(62), nullptr);
    // 32 * 16 = 512 luma samples; chroma is halved both ways, so 16 * 8 = 128 per plane.
    EXPECT_EQ(kit.Planes(62).y.size(), 512u);
    EXPECT_EQ(kit.Planes(62).cb.size(), 128u);
    // Two buffers of the type, handed out in turn.
    void* a;
    void* b;
    uint32_t size;
    kit.BeginFrame(kit.RenderTarget(0), nullptr);
    ASSERT_EQ(kit.GetBuffer(0, &a, &size), S_OK);
    EXPECT_EQ(size, 2048u);
    // Even with the first buffer back, the next request gets the other of the two, so a and b
    // differ.
    kit.ReleaseBuffer(0);
    ASSERT_EQ(kit.GetBuffer(0, &b, &size), S_OK);
    EXPECT_NE(a, b);
    kit.ReleaseBuffer(0);
    EXPECT_EQ(kit.GetBuffer(6, &a, &size), E_INVALIDARG);  // no such pool
    c.surface_count = 64;
    EXPECT_THROW({ Dxva2Kit k(c); }, std::invalid_argument);
}

}  // namespace
