// The DXVA1 test accelerator: its compressed-buffer information, a sound bitstream
// frame passes every check, and each check fires on a deliberately wrong call sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/kit_fixture.h"
#include "platform/dxva_h264.h"

namespace {

// Takes a test accelerator through frames in the order a decoder would and reads back what its
// checker recorded. A driver object keeps the buffer pointers, both sets of descriptions and the
// buffer index, so a test can run a whole frame or stop midway and spoil one value. Buffers are
// picked by index and stay held through Execute; they go back afterwards, before EndFrame. The
// table of wrong sequences runs each case after one sound picture and looks for the expected text,
// kind and picture number. This slice is the bitstream that Fill copies.
const std::vector<uint8_t> kSlice = KitSlice(0, true);

// Drives a Dxva1Kit the way a bitstream decoder does, one step at a time.
class Dxva1Frame {
public:
    explicit Dxva1Frame(Dxva1Kit& kit) : kit(kit) {}
    Dxva1Kit& kit;
    // Indexed by buffer type, so a bitstream frame uses slots 1, 5, 6 and 7. Pointers stay here
    // after a release, which lets a case write to a buffer it has handed back.
    uint8_t* buf[8]{};
    uint32_t index = 0;  // buffer index of every type
    // desc and info describe the same four buffers in parallel, with the bitstream at index 3. The
    // kit compares them, so a size must change in both unless the mismatch is what the case tests.
    DXVA_BufferDescription desc[4]{};
    AMVABUFFERINFO info[4]{};
    uint16_t surface = 0;

    void Begin(uint16_t s = 2) {
        // Kept in a member because BeginFrame and EndFrame both take its address as their two-byte
        // input, and Fill writes the same index into the picture parameters.
        surface = s;
        AMVABeginFrameInfo b{s, &surface, 2, nullptr, 0};
        EXPECT_EQ(kit.BeginFrame(&b), S_OK);
    }
    HRESULT Get(uint32_t type) {
        void* p = nullptr;
        int32_t stride = 0;
        HRESULT hr = kit.GetBuffer(type, index, 0, &p, &stride);
        buf[type] = static_cast<uint8_t*>(p);
        return hr;
    }
    void GetAll() {
        for (uint32_t t : {1u, 5u, 6u, 7u}) ASSERT_EQ(Get(t), S_OK);
    }
    uint32_t feedback = 0;
    void Fill() {
        WritePictureParams(buf[1], surface, ++feedback);
        std::memset(buf[5], 16, 224);
        std::memcpy(buf[7], kSlice.data(), kSlice.size());
        DXVA_Slice_H264_Short s{0, uint32_t(kSlice.size()), 0};
        std::memcpy(buf[6], &s, sizeof(s));
        const uint32_t sizes[4][2] = {{1, 1040}, {5, 224}, {6, 10}, {7, uint32_t(kSlice.size())}};
        for (int i = 0; i < 4; ++i) {
            desc[i] = DXVA_BufferDescription{};
            desc[i].dwTypeIndex = sizes[i][0];
            desc[i].dwBufferIndex = index;
            desc[i].dwDataSize = sizes[i][1];
            info[i] = {sizes[i][0], index, 0, sizes[i][1]};
        }
    }
    // A frame begun and its four buffers obtained and filled.
    void Ready() {
        Begin();
        GetAll();
        Fill();
    }
    // The private input is the description array at 40 bytes per entry, so four buffers give 160.
    // The same count is passed as the number of buffer informations.
    HRESULT Execute(uint32_t count = 4) {
        uint32_t out = 0;
        return kit.Execute(DXVA_PICTURE_DECODING_FUNCTION, desc, count * 40, &out, 4, count, info);
    }
    void ReleaseAll() {
        for (uint32_t t : {1u, 5u, 6u, 7u}) EXPECT_EQ(kit.ReleaseBuffer(t, index), S_OK);
    }
    HRESULT End() {
        AMVAEndFrameInfo e{2, &surface};
        return kit.EndFrame(&e);
    }
    void Whole(uint16_t s = 2) {
        Begin(s);
        GetAll();
        Fill();
        EXPECT_EQ(Execute(), S_OK);
        // Comes after Execute, which requires its buffers to be held, and before EndFrame, which
        // reports a buffer that still is.
        ReleaseAll();
        EXPECT_EQ(End(), S_OK);
        // Rotates through indices 0 to 3; index 4 is already beyond the buffers of type 1. Six
        // frames use 0, 1, 2, 3, 0, 1, so the last two reuse released buffers.
        index = (index + 1) % 4;
    }
};

AccelKitConfig ShortSliceControl() {
    AccelKitConfig c = Dxva1Kit::DefaultConfig();
    c.bitstream_raw = 2;
    return c;
}

TEST(Dxva1Kit, BufferInformationHasOneRecordPerTypeWithItsPool) {
    Dxva1Kit kit;
    uint32_t count = 0;
    ASSERT_EQ(kit.GetInternalCompBufferInfo(&count, nullptr), S_OK);
    EXPECT_EQ(count, 8u);  // types 0 to 7
    AMVACompBufferInfo info[21];
    count = 21;
    ASSERT_EQ(kit.GetInternalCompBufferInfo(&count, info), S_OK);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(info[3].dwNumCompBuffers, 8u);
    EXPECT_EQ(info[3].dwBytesToAllocate, 8160u * 768);
    EXPECT_EQ(info[4].dwNumCompBuffers, 0u);  // no deblocking buffers
    EXPECT_EQ(kit.Config().bConfigBitstreamRaw, 1);
    // The fault answers two calls and is then used up, so the third succeeds again.
    kit.Inject({.call = "GetInternalCompBufferInfo", .times = 2, .result = E_PENDING});
    EXPECT_EQ(kit.GetInternalCompBufferInfo(&count, nullptr), E_PENDING);
    EXPECT_EQ(kit.GetInternalCompBufferInfo(&count, nullptr), E_PENDING);
    EXPECT_EQ(kit.GetInternalCompBufferInfo(&count, nullptr), S_OK);
}

TEST(Dxva1Kit, SoundBitstreamFramesPassEveryCheck) {
    Dxva1Kit kit(ShortSliceControl());
    Dxva1Frame f(kit);
    for (uint16_t s = 0; s < 6; ++s) f.Whole(s);
    const AccelChecks c = kit.Checks();
    EXPECT_EQ(c.failed(), 0u) << c.Report();
    // Guards the zero above, which would also hold if hardly any checks had run.
    EXPECT_GT(c.checks(), 60u);
    EXPECT_EQ(kit.Calls("Execute").size(), 6u);
}

struct WrongCase {
    const char* name;
    std::function<void(Dxva1Frame&)> run;
    const char* fragment;
    CheckKind kind;
    // The sound picture has decode number 0, so the first one a case begins is 1. A case that
    // opens no picture expects 0, and one that opens two may expect 2.
    uint32_t picture = 1;
};

TEST(Dxva1Kit, EachCheckFiresOnAWrongSequence) {
    // clang-format off
    const WrongCase cases[] = {
        {"written after Execute",
         [](Dxva1Frame& f) {
             f.Ready();
             f.Execute();
             f.buf[7][5] ^= 1;
             f.ReleaseAll();
             f.End();
         },
         "written after it was handed back (seen at EndFrame)", CheckKind::kProtocol},
        {"written after the release, seen at the next GetBuffer",
         [](Dxva1Frame& f) {
             // Both GetBuffer calls must name the same index for the stray write to be found. The
             // second Begin has started picture 2 by then, so the failure carries that number.
             f.index = 0;
             f.Begin();
             f.Get(5);
             f.kit.ReleaseBuffer(5, 0);
             f.End();
             f.buf[5][0] ^= 1;
             f.Begin();
             f.Get(5);
         },
         "(seen at its next GetBuffer)", CheckKind::kProtocol, 2},
        {"description disagrees",
         [](Dxva1Frame& f) {
             f.Ready();
             f.desc[3].dwDataSize = 4;
             f.Execute();
         },
         "disagrees with its buffer information", CheckKind::kProtocol},
        {"private input of a wrong size",
         [](Dxva1Frame& f) {
             f.Ready();
             uint32_t out;
             f.kit.Execute(DXVA_PICTURE_DECODING_FUNCTION, f.desc, 48, &out, 4, 4, f.info);
         },
         "is not one description per buffer", CheckKind::kProtocol},
        {"Execute of a buffer not held",
         [](Dxva1Frame& f) {
             f.Ready();
             // Whole has moved the index from 0 to 1, hence index 1 in the expected text.
             f.kit.ReleaseBuffer(7, f.index);
             f.Execute();
         },
         "(type 7 index 1) is not held", CheckKind::kProtocol},
        {"Execute past the buffer",
         [](Dxva1Frame& f) {
             // The kit reports 4 bytes for the bitstream buffer while Fill still describes the
             // full slice of 8.
             f.kit.Inject({.call = "GetBuffer", .type = 7, .result = S_OK, .short_size = 4});
             f.Ready();
             f.Execute();
         },
         "describes 8 bytes of a 4-byte buffer", CheckKind::kProtocol},
        {"another function", [](Dxva1Frame& f) {
             f.Ready();
             uint32_t out;
             f.kit.Execute(2, f.desc, 160, &out, 4, 4, f.info);
         },
         "function other than 0x01000000", CheckKind::kProtocol},
        {"index beyond the buffers", [](Dxva1Frame& f) { f.Begin(); f.index = 4; f.Get(1); },
         "index 4 beyond its buffers", CheckKind::kProtocol},
        {"GetBuffer twice", [](Dxva1Frame& f) { f.Begin(); f.Get(1); f.Get(1); },
         "while it is held", CheckKind::kProtocol},
        {"release of a buffer not held", [](Dxva1Frame& f) { f.Begin(); f.kit.ReleaseBuffer(6, 3); },
         "ReleaseBuffer of type 6 index 3 that is not held", CheckKind::kProtocol},
        {"surface beyond the surfaces", [](Dxva1Frame& f) {
             // Goes to the kit directly, as Begin expects S_OK. The refused call opens no picture,
             // so the failure keeps number 0.
             AMVABeginFrameInfo b{20, nullptr, 0, nullptr, 0};
             // clang-format on
             f.kit.BeginFrame(&b);
         },
         "surface index beyond the surfaces", CheckKind::kProtocol, 0},
        {"EndFrame with a buffer held", [](Dxva1Frame& f) { f.Begin(); f.Get(3); f.End(); }, "EndFrame while a buffer is held", CheckKind::kProtocol},
        {"Execute outside a frame", [](Dxva1Frame& f) {
             f.Ready();
             // Ending with buffers held raises a failure of its own, which the loop below skips
             // because its text differs. The picture number stays 1 after EndFrame.
             f.End();
             f.Execute();
         },
         "Execute outside a frame", CheckKind::kProtocol},
        {"slice control past the bitstream", [](Dxva1Frame& f) {
             f.Ready();
             // Both records shrink together so that they still agree; the slice entry claims 8
             // bytes of a bitstream now 5 long.
             f.desc[3].dwDataSize = f.info[3].dwDataSize = 5;
             f.Execute();
         },
         "lies outside the bitstream", CheckKind::kContent},
        {"frame_num of another picture", [](Dxva1Frame& f) {
             f.Ready();
             reinterpret_cast<DXVA_PicParams_H264*>(f.buf[1])->frame_num = 2;
             f.Execute();
         },
         "slice 0: frame_num 2, the header has 1", CheckKind::kContent},
    };
    for (const WrongCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dxva1Kit kit(ShortSliceControl());
        Dxva1Frame f(kit);
        f.Whole(1);
        c.run(f);
        const AccelChecks checks = kit.Checks();
        ASSERT_TRUE(checks.Failed(c.fragment)) << checks.Report();
        for (const CheckFailure& fail : checks.failures()) {
            // One wrong step can trip several checks, so kind and number are compared just for the
            // failures with the expected text.
            if (fail.what.find(c.fragment) == std::string::npos) continue;
            EXPECT_EQ(int(fail.kind), int(c.kind));
            EXPECT_EQ(fail.picture, c.picture);
        }
    }
}

TEST(Dxva1Kit, RenderStatusAndFrameFaults) {
    Dxva1Kit kit;
    // Calls of another type do not use up a typed fault: the query of type 7 succeeds and leaves
    // the second E_PENDING for the next 0xFFFFFFFF query.
    kit.Inject({.call = "QueryRenderStatus", .type = 0xFFFFFFFF, .times = 2, .result = E_PENDING});
    kit.Inject({.call = "EndFrame", .throws = true});
    EXPECT_EQ(kit.QueryRenderStatus(0xFFFFFFFF, 3, 0), E_PENDING);
    EXPECT_EQ(kit.QueryRenderStatus(7, 0, 0), S_OK);  // another type
    EXPECT_EQ(kit.QueryRenderStatus(0xFFFFFFFF, 3, 0), E_PENDING);
    EXPECT_EQ(kit.QueryRenderStatus(0xFFFFFFFF, 3, 0), S_OK);
    Dxva1Frame f(kit);
    f.Begin(4);
    EXPECT_THROW(f.End(), AccelKitException);
    // Faulted calls are logged too, so entry 1 is the type 7 query.
    EXPECT_EQ(kit.Calls("QueryRenderStatus")[1].args, (std::vector<uint64_t>{7, 0, 0}));
    EXPECT_EQ(kit.Calls("BeginFrame")[0].args, (std::vector<uint64_t>{4, 2}));
}

}  // namespace
