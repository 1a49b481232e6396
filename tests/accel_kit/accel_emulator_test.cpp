// The emulating test accelerators: pictures sent as DXVA buffers are decoded into
// their target surfaces from the buffers alone, over the references the buffers name,
// and each content check fires on a deliberately wrong buffer.
//
// The pictures are tiny and written here: a 32x32 frames-only sequence (picture order
// count type 2, CAVLC, deblocking off in every slice), I pictures of four I_PCM
// macroblocks and P pictures of four skipped macroblocks, which copy their reference.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/dxva2_kit.h"
#include "accel_kit/host_accel_kit.h"
#include "platform/dxva_h264.h"
#include "support/bit_writer.h"

namespace {

constexpr uint32_t kMbs = 4;  // 2 x 2 macroblocks

struct TinyPicture {
    bool intra = true;
    bool idr = false;
    uint32_t frame_num = 0;
    uint32_t target = 0;
    uint8_t seed = 0;  // I pictures: the samples' pattern
    // The surface of the only reference (RefFrameList[0]); P pictures: list 0's only entry.
    int32_t ref = -1;
    // Non-IDR I pictures: operation 1 lets the previous frame go, 4 and 6 make the picture
    // long-term with this index.
    int32_t long_term_idx = -1;
    // P pictures: the reference is long-term with this index.
    int32_t ref_long_term_idx = -1;
    // P pictures: list 0 is modified to begin with frame_num - 2, which a decoder that has
    // only the last frame lacks: it drops the picture.
    bool modify_to_missing = false;
    int32_t poc() const { return 2 * int32_t(frame_num); }
};

struct TinyBuffers {
    DXVA_PicParams_H264 pp{};
    DXVA_Qmatrix_H264 qm{};
    DXVA_Slice_H264_Long slice{};
    std::vector<uint8_t> bitstream;
};

uint8_t Sample(uint8_t seed, uint32_t mb, uint32_t i) { return uint8_t(40 + ((seed * 37 + mb * 11 + i * 7) % 160)); }

TinyBuffers Build(const TinyPicture& t, uint32_t feedback) {
    TinyBuffers b;
    BitWriter w;
    if (t.intra) {
        w.Ue(0).Ue(7).Ue(0).U(4, t.frame_num);
        if (t.idr) w.Ue(0).Bit(0).Bit(0);        // idr_pic_id, no_output_of_prior_pics, long_term_reference
        else if (t.long_term_idx < 0) w.Bit(0);  // adaptive_ref_pic_marking_mode_flag
        else w.Bit(1).Ue(1).Ue(0).Ue(4).Ue(1).Ue(6).Ue(uint32_t(t.long_term_idx)).Ue(0);
        w.Se(0).Ue(1);  // slice_qp_delta, disable_deblocking_filter_idc
    } else {
        // override, list modification, adaptive marking; slice_qp_delta, deblocking
        w.Ue(0).Ue(5).Ue(0).U(4, t.frame_num).Bit(0);
        if (t.modify_to_missing) w.Bit(1).Ue(0).Ue(1).Ue(3);  // subtract 2 from CurrPicNum, end
        else w.Bit(0);
        w.Bit(0).Se(0).Ue(1);
    }
    const uint32_t header_bits = uint32_t(w.BitCount());
    if (t.intra) {
        for (uint32_t mb = 0; mb < kMbs; ++mb) {
            w.Ue(25).AlignZero();
            std::vector<uint8_t> samples(384);
            for (uint32_t i = 0; i < 384; ++i) samples[i] = Sample(t.seed, mb, i);
            w.Bytes(samples);
        }
    } else {
        w.Ue(kMbs);  // mb_skip_run
    }
    w.Trailing();
    b.bitstream = AnnexBNal(t.idr ? 0x65 : 0x21, w.bytes());

    DXVA_PicParams_H264& pp = b.pp;
    pp.wFrameWidthInMbsMinus1 = 1;
    pp.wFrameHeightInMbsMinus1 = 1;
    pp.CurrPic = DXVA_PicEntry_H264::Make(t.target, 0);
    pp.num_ref_frames = 1;
    SetBits(pp.wBitFields, PicParamsBits::chroma_format_idc, 1);
    SetBits(pp.wBitFields, PicParamsBits::RefPicFlag, 1);
    SetBits(pp.wBitFields, PicParamsBits::MbsConsecutiveFlag, 1);
    SetBits(pp.wBitFields, PicParamsBits::frame_mbs_only_flag, 1);
    SetBits(pp.wBitFields, PicParamsBits::MinLumaBipredSize8x8Flag, 1);
    SetBits(pp.wBitFields, PicParamsBits::IntraPicFlag, t.intra);
    pp.StatusReportFeedbackNumber = feedback;
    std::memset(pp.RefFrameList, 0xFF, sizeof(pp.RefFrameList));
    if (t.ref >= 0) {
        const bool long_term = t.ref_long_term_idx >= 0;
        pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(uint32_t(t.ref), long_term);
        pp.FieldOrderCntList[0][0] = pp.FieldOrderCntList[0][1] = 2 * int32_t(t.frame_num - 1);
        pp.FrameNumList[0] = uint16_t(long_term ? uint32_t(t.ref_long_term_idx) : t.frame_num - 1);
        pp.UsedForReferenceFlags = 3;
    }
    pp.CurrFieldOrderCnt[0] = pp.CurrFieldOrderCnt[1] = t.poc();
    pp.ContinuationFlag = 1;
    pp.frame_num = uint16_t(t.frame_num);
    pp.pic_order_cnt_type = 2;
    pp.deblocking_filter_control_present_flag = 1;
    std::memset(&b.qm, 16, sizeof(b.qm));

    DXVA_Slice_H264_Long& s = b.slice;
    s.SliceBytesInBuffer = uint32_t(b.bitstream.size());
    s.BitOffsetToSliceData = uint16_t(header_bits);
    s.slice_type = t.intra ? 7 : 5;
    s.disable_deblocking_filter_idc = 1;
    std::memset(s.RefPicList, 0xFF, sizeof(s.RefPicList));
    if (!t.intra) s.RefPicList[0][0] = DXVA_PicEntry_H264::Make(uint32_t(t.ref), 0);
    return b;
}

// What a test changes in a picture's buffers, and when.
struct Tamper {
    std::function<void(TinyBuffers&)> buffers;  // before they are written
    bool execute_before_release = false;
    bool write_after_release = false;
    // Also a vendor two-view buffer: 140 bytes of view 0 with no references, then this.
    std::function<void(uint8_t*)> two_view = nullptr;
};

// Sends pictures to a DXVA2 kit as a bitstream decoder does; with short slice control
// the slice is padded to 128 bytes.
void SendDxva2(Dxva2Kit& kit, const TinyPicture& t, uint32_t feedback, const Tamper& tamper = {},
               bool short_form = false) {
    TinyBuffers b = Build(t, feedback);
    if (tamper.buffers) tamper.buffers(b);
    if (short_form) {
        b.bitstream.resize((b.bitstream.size() + 127) / 128 * 128, 0);
        b.slice.SliceBytesInBuffer = uint32_t(b.bitstream.size());
    }
    const uint32_t control = short_form ? sizeof(DXVA_Slice_H264_Short) : sizeof(DXVA_Slice_H264_Long);
    ASSERT_EQ(kit.BeginFrame(kit.RenderTarget(t.target), nullptr), S_OK);
    uint8_t* at[8] = {};
    for (uint32_t type : {0u, 4u, 6u, 5u}) {
        void* p = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(kit.GetBuffer(type, &p, &size), S_OK);
        at[type] = static_cast<uint8_t*>(p);
    }
    std::memcpy(at[0], &b.pp, sizeof(b.pp));
    std::memcpy(at[4], &b.qm, sizeof(b.qm));
    std::memcpy(at[6], b.bitstream.data(), b.bitstream.size());
    std::memcpy(at[5], &b.slice, control);
    const uint32_t count = tamper.two_view ? 5 : 4;
    if (tamper.two_view) {
        void* p = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(kit.GetBuffer(1, &p, &size), S_OK);
        uint8_t* v = static_cast<uint8_t*>(p);
        std::memset(v, 0, 140);
        v[0] = 2;
        tamper.two_view(v);
    }
    DXVA2_DecodeBufferDesc d[5]{};
    const uint32_t sizes[5][2] = {{0, 1040}, {4, 224}, {5, control}, {6, uint32_t(b.bitstream.size())}, {1, 140}};
    for (uint32_t i = 0; i < count; ++i) {
        d[i].CompressedBufferType = sizes[i][0];
        d[i].DataSize = sizes[i][1];
    }
    const DXVA2_DecodeExecuteParams params{count, d, nullptr};
    if (tamper.execute_before_release) kit.Execute(&params);
    for (uint32_t type : {0u, 5u, 4u, 6u}) EXPECT_EQ(kit.ReleaseBuffer(type), S_OK);
    if (tamper.two_view) {
        EXPECT_EQ(kit.ReleaseBuffer(1), S_OK);
    }
    if (tamper.write_after_release) at[6][b.bitstream.size() - 1] ^= 0x40;
    if (!tamper.execute_before_release) EXPECT_EQ(kit.Execute(&params), S_OK);
    EXPECT_EQ(kit.EndFrame(nullptr), S_OK);
}

void SendDxva1(Dxva1Kit& kit, const TinyPicture& t, uint32_t feedback) {
    TinyBuffers b = Build(t, feedback);
    uint32_t surface = t.target;
    AMVABeginFrameInfo begin{t.target, &surface, 2, nullptr, 0};
    ASSERT_EQ(kit.BeginFrame(&begin), S_OK);
    const uint32_t types[4] = {DXVA_PICTURE_DECODE_BUFFER, DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER,
                               DXVA_SLICE_CONTROL_BUFFER, DXVA_BITSTREAM_DATA_BUFFER};
    const uint32_t sizes[4] = {1040, 224, 864, uint32_t(b.bitstream.size())};
    const void* sources[4] = {&b.pp, &b.qm, &b.slice, b.bitstream.data()};
    DXVA_BufferDescription d[4]{};
    AMVABUFFERINFO info[4]{};
    for (int i = 0; i < 4; ++i) {
        void* p = nullptr;
        int32_t stride = 0;
        const uint32_t index = feedback % 4;
        ASSERT_EQ(kit.GetBuffer(types[i], index, 0, &p, &stride), S_OK);
        std::memcpy(p, sources[i], sizes[i]);
        d[i].dwTypeIndex = info[i].dwTypeIndex = types[i];
        d[i].dwBufferIndex = info[i].dwBufferIndex = index;
        d[i].dwDataSize = info[i].dwDataSize = sizes[i];
    }
    uint32_t out = 0;
    EXPECT_EQ(kit.Execute(DXVA_PICTURE_DECODING_FUNCTION, d, sizeof(d), &out, 4, 4, info), S_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kit.ReleaseBuffer(types[i], feedback % 4), S_OK);
    AMVAEndFrameInfo end{2, &surface};
    EXPECT_EQ(kit.EndFrame(&end), S_OK);
}

AccelKitConfig Emulating(AccelKitConfig c) {
    c.surface_count = 8;
    c.emulate = true;
    return c;
}

// I into surface 2, then P into 5 from 2: the P picture is its reference's copy.
template <typename Kit, typename Send>
void ExpectIntraThenSkipped(Kit& kit, Send send) {
    send(kit, TinyPicture{true, true, 0, 2, 9}, 1);
    send(kit, TinyPicture{false, false, 1, 5, 0, 2}, 2);
    const AccelChecks c = kit.Checks();
    EXPECT_EQ(c.failed(), 0u) << c.Report();
    EXPECT_EQ(c.unknown(), 0u);
    const KitPlanes& i = kit.Planes(2);
    ASSERT_EQ(i.width, 32u);
    ASSERT_EQ(i.height, 32u);
    // Macroblock 1's first luma sample, row 0 column 16, and its first Cb sample.
    EXPECT_EQ(i.y[16], Sample(9, 1, 0));
    EXPECT_EQ(i.cb[8], Sample(9, 1, 256));
    EXPECT_EQ(i.cr[16 * 16 - 1], Sample(9, 3, 383));
    const KitPlanes& p = kit.Planes(5);
    EXPECT_EQ(p.y, i.y);
    EXPECT_EQ(p.cb, i.cb);
    EXPECT_EQ(p.cr, i.cr);
}

TEST(AccelEmulator, Dxva2PicturesDecodeIntoTheirSurfacesFromTheNamedReference) {
    Dxva2Kit kit(Emulating(Dxva2Kit::DefaultConfig()));
    ExpectIntraThenSkipped(kit, [](Dxva2Kit& k, const TinyPicture& t, uint32_t n) { SendDxva2(k, t, n); });
}

TEST(AccelEmulator, ShortSliceControlPicturesDecodeOverListsTheEmulatorBuilds) {
    AccelKitConfig c = Emulating(Dxva2Kit::DefaultConfig());
    c.bitstream_raw = 2;
    Dxva2Kit kit(c);
    ExpectIntraThenSkipped(kit, [](Dxva2Kit& k, const TinyPicture& t, uint32_t n) { SendDxva2(k, t, n, {}, true); });
}

TEST(AccelEmulator, Dxva1PicturesDecodeIntoTheirSurfacesFromTheNamedReference) {
    Dxva1Kit kit(Emulating(Dxva1Kit::DefaultConfig()));
    ExpectIntraThenSkipped(kit, [](Dxva1Kit& k, const TinyPicture& t, uint32_t n) { SendDxva1(k, t, n); });
}

int g_host_context;

// The tiny picture's buffers as a host-callback description.
VdpPictureInfoH264 HostDescription(const TinyBuffers& b) {
    VdpPictureInfoH264 p{};
    p.slice_count = 1;
    p.field_order_cnt[0] = b.pp.CurrFieldOrderCnt[0];
    p.field_order_cnt[1] = b.pp.CurrFieldOrderCnt[1];
    p.is_reference = 1;
    p.frame_num = b.pp.frame_num;
    p.num_ref_frames = b.pp.num_ref_frames;
    p.frame_mbs_only_flag = 1;
    p.pic_order_cnt_type = 2;
    p.deblocking_filter_control_present_flag = 1;
    std::memcpy(p.scaling_lists_4x4, b.qm.bScalingLists4x4, sizeof(p.scaling_lists_4x4));
    std::memcpy(p.scaling_lists_8x8, b.qm.bScalingLists8x8, sizeof(p.scaling_lists_8x8));
    for (int j = 0; j < 16; ++j) {
        VdpReferenceFrameH264& r = p.referenceFrames[j];
        r.surface = 0xFFFFFFFF;
        r.field_order_cnt[0] = r.field_order_cnt[1] = -1;
        r.frame_idx = 0xFFFF;
    }
    return p;
}

TEST(AccelEmulator, HostCallbackPicturesDecodeIntoTheRenderedSurface) {
    AccelKitConfig c;
    c.surface_count = 8;
    c.width = 32;
    c.height = 32;
    c.emulate = true;
    HostAccelKit kit(c);
    kit.Bind(&g_host_context);
    HostAccelCallbacks* t = kit.Table();
    uintptr_t target = 0;
    ASSERT_EQ(t->create(&g_host_context, t->device, 8, t->width, t->height, 2, &target), S_OK);
    const TinyBuffers b = Build(TinyPicture{true, true, 0, 3, 5}, 0);
    const VdpPictureInfoH264 p = HostDescription(b);
    const VdpBitstreamBuffer bits{0, b.bitstream.data(), uint32_t(b.bitstream.size())};
    EXPECT_EQ(t->render(&g_host_context, target, HostAccelKit::SurfaceHandle(3), &p, 1, &bits), S_OK);
    const AccelChecks checks = kit.Checks();
    EXPECT_EQ(checks.failed(), 0u) << checks.Report();
    const KitPlanes& planes = kit.Planes(3);
    ASSERT_EQ(planes.y.size(), 32u * 32u);
    EXPECT_EQ(planes.y[16 * 32 + 16], Sample(5, 3, 0));
    EXPECT_EQ(planes.cr[255], Sample(5, 3, 383));
}

TEST(AccelEmulator, ListEntriesByRefFrameListPositionWithoutThePrivateGuid) {
    AccelKitConfig c = Emulating(Dxva2Kit::DefaultConfig());
    c.private_guid = 0;
    Dxva2Kit kit(c);
    Tamper by_position;
    by_position.buffers = [](TinyBuffers& b) { b.slice.RefPicList[0][0] = DXVA_PicEntry_H264::Make(0, 0); };
    SendDxva2(kit, TinyPicture{true, true, 0, 2, 9}, 1);
    SendDxva2(kit, TinyPicture{false, false, 1, 5, 0, 2}, 2, by_position);
    const AccelChecks checks = kit.Checks();
    EXPECT_EQ(checks.failed(), 0u) << checks.Report();
    EXPECT_EQ(kit.Planes(5).y, kit.Planes(2).y);
}

TEST(AccelEmulator, AReferenceNeverDecodedIsCountedAsUnknown) {
    Dxva2Kit kit(Emulating(Dxva2Kit::DefaultConfig()));
    SendDxva2(kit, TinyPicture{false, false, 1, 5, 0, 3}, 1);
    const AccelChecks c = kit.Checks();
    EXPECT_EQ(c.failed(), 0u) << c.Report();
    EXPECT_EQ(c.unknown(), 1u);
}

// The emulator marks what it decodes as the slice headers say: with one reference frame
// the sliding window lets the IDR picture go, and operations 4 and 6 make the next picture
// long-term; the buffers that say the same pass every check.
TEST(AccelEmulator, RefFrameListAsTheEmulatorsOwnMarkingPasses) {
    for (const int32_t long_term_idx : {-1, 0}) {
        SCOPED_TRACE(long_term_idx);
        Dxva2Kit kit(Emulating(Dxva2Kit::DefaultConfig()));
        SendDxva2(kit, TinyPicture{true, true, 0, 2, 9}, 1);
        SendDxva2(kit, TinyPicture{true, false, 1, 4, 3, 2, long_term_idx}, 2);
        SendDxva2(kit, TinyPicture{false, false, 2, 6, 0, 4, -1, long_term_idx}, 3);
        const AccelChecks c = kit.Checks();
        EXPECT_EQ(c.failed(), 0u) << c.Report();
        EXPECT_EQ(kit.Planes(6).y, kit.Planes(4).y);
    }
}

struct WrongBuffer {
    const char* name;
    Tamper tamper;
    const char* fragment;
    CheckKind kind;
    // The second picture makes itself long-term with this index.
    int32_t long_term_idx = -1;
    bool amd = false;  // the accelerator stands for an AMD adapter
};

// A picture the decoder dropped because its list modification names a picture it lacks
// may still be executed on an adapter that is not AMD's (not to be shown): the emulator
// cannot judge it there. On AMD's adapters only pictures not dropped are executed.
TEST(AccelEmulator, ADroppedPictureIsExecutedOnlyOnAdaptersNotAmds) {
    for (bool amd : {false, true}) {
        SCOPED_TRACE(amd);
        AccelKitConfig config = Emulating(Dxva2Kit::DefaultConfig());
        config.amd_adapter = amd;
        Dxva2Kit kit(config);
        const Tamper vendor{[amd](TinyBuffers& b) { b.pp.Reserved8BitsB = amd ? 0x80 : 0; }};
        SendDxva2(kit, TinyPicture{true, true, 0, 2, 9}, 1, vendor);
        SendDxva2(kit, TinyPicture{true, false, 1, 4, 3, 2}, 2, vendor);
        const AccelChecks before = kit.Checks();
        ASSERT_EQ(before.failed(), 0u) << before.Report();
        ASSERT_EQ(before.unknown(), 0u) << before.Report();
        TinyPicture p{false, false, 2, 6, 0, 4};
        p.modify_to_missing = true;
        SendDxva2(kit, p, 3, vendor);
        const AccelChecks c = kit.Checks();
        const std::string what = "slice 0: list 0 cannot be modified as its header says over RefFrameList";
        EXPECT_EQ(c.failed(), amd ? 1u : 0u) << c.Report();
        EXPECT_EQ(c.Failed(what + " (a dropped picture executed on an AMD adapter)"), amd) << c.Report();
        EXPECT_EQ(c.unknown(), amd ? 0u : 1u) << c.Report();
    }
}

TEST(AccelEmulator, EachCheckFiresOnAWrongBuffer) {
    // clang-format off
    const WrongBuffer cases[] = {
        // Surface 2 holds the picture of frame_num 0, not that of frame_num 1.
        {"wrong RefFrameList entry",
         {[](TinyBuffers& b) {
              b.pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(2, 0);
              b.slice.RefPicList[0][0] = DXVA_PicEntry_H264::Make(2, 0);
          }},
         "RefFrameList[0] names surface 2, which holds frame_num 0, for frame_num 1 (decoded into surface 4)",
         CheckKind::kContent},
        {"order count not the header's",
         {[](TinyBuffers& b) { b.pp.CurrFieldOrderCnt[0] = b.pp.CurrFieldOrderCnt[1] = 6; }},
         "CurrFieldOrderCnt (6, 6), the slice headers give (4, 4)", CheckKind::kContent},
        {"FrameNumList not the reference's", {[](TinyBuffers& b) { b.pp.FrameNumList[0] = 0; }},
         "names surface 4, which holds frame_num 1, for frame_num 0 (decoded into surface 2)", CheckKind::kContent},
        {"FieldOrderCntList not the reference's",
         {[](TinyBuffers& b) { b.pp.FieldOrderCntList[0][1] = 0; }},
         "FieldOrderCntList[0][1] is 0, surface 4's bottom field was decoded with 2", CheckKind::kContent},
        // List 0 of a P frame begins with the highest frame_num: surface 4, then 2.
        {"RefPicList not the slice's list",
         {[](TinyBuffers& b) {
              b.pp.RefFrameList[1] = DXVA_PicEntry_H264::Make(2, 0);
              b.pp.FieldOrderCntList[1][0] = b.pp.FieldOrderCntList[1][1] = 0;
              b.pp.FrameNumList[1] = 0;
              b.pp.UsedForReferenceFlags |= 3 << 2;
              b.slice.RefPicList[0][0] = DXVA_PicEntry_H264::Make(2, 0);
          }},
         "list 0 entry 0 names surface 2, the slice's list has surface 4", CheckKind::kContent},
        {"bit offset off by one", {[](TinyBuffers& b) { b.slice.BitOffsetToSliceData += 1; }},
         "BitOffsetToSliceData", CheckKind::kContent},
        {"target holding a reference",
         {[](TinyBuffers& b) {
              b.pp.RefFrameList[1] = DXVA_PicEntry_H264::Make(6, 0);
              b.pp.FieldOrderCntList[1][0] = b.pp.FieldOrderCntList[1][1] = 2;
              b.pp.UsedForReferenceFlags |= 3 << 2;
          }},
         "the target surface 6 is a reference", CheckKind::kContent},
        {"buffer written after its release", {nullptr, false, true}, "written after it was handed back",
         CheckKind::kProtocol},
        {"Execute before the release", {nullptr, true, false}, "Execute while a buffer is held",
         CheckKind::kProtocol},
        // Against the emulator's own marking: surface 4 holds the only reference, short-term
        // (the sliding window of one frame let surface 2 go), or long-term with index 0.
        {"UsedForReferenceFlags not the marking's", {[](TinyBuffers& b) { b.pp.UsedForReferenceFlags = 1; }},
         "UsedForReferenceFlags of RefFrameList[0] (surface 4) are 1, the emulator's marking has 3",
         CheckKind::kContent},
        {"a reference left out of RefFrameList",
         {[](TinyBuffers& b) {
              std::memset(b.pp.RefFrameList, 0xFF, sizeof(b.pp.RefFrameList));
              b.pp.UsedForReferenceFlags = 0;
          }},
         "surface 4 holds a reference by the emulator's marking, RefFrameList leaves it out", CheckKind::kContent},
        {"a reference RefFrameList should have let go",
         {[](TinyBuffers& b) {
              b.pp.RefFrameList[1] = DXVA_PicEntry_H264::Make(2, 0);
              b.pp.FrameNumList[1] = 0;
              b.pp.UsedForReferenceFlags |= 3 << 2;
          }},
         "RefFrameList[1] (surface 2) holds no reference by the emulator's marking", CheckKind::kContent},
        {"a short-term reference sent long-term",
         {[](TinyBuffers& b) { b.pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(4, 1); }},
         "RefFrameList[0] (surface 4) is sent long-term, the emulator's marking has it short-term",
         CheckKind::kContent},
        {"a long-term reference sent short-term",
         {[](TinyBuffers& b) { b.pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(4, 0); }},
         "RefFrameList[0] (surface 4) is sent short-term, the emulator's marking has it long-term",
         CheckKind::kContent, 0},
        {"a wrong LongTermFrameIdx", {[](TinyBuffers& b) { b.pp.FrameNumList[0] = 1; }},
         "FrameNumList[0] of long-term RefFrameList[0] (surface 4) is 1, its LongTermFrameIdx 0",
         CheckKind::kContent, 0},
        // The vendor two-view buffer.
        {"a two-view buffer to an adapter not AMD's", {nullptr, false, false, [](uint8_t*) {}},
         "a vendor two-view buffer (type 1) sent to an adapter that is not AMD's", CheckKind::kContent},
        {"a two-view buffer naming two views", {nullptr, false, false, [](uint8_t* v) { v[10] = 1; }},
         "the vendor two-view buffer's view ids 0 and 1 are not one view twice", CheckKind::kContent, -1, true},
        {"a two-view list past its room", {nullptr, false, false, [](uint8_t* v) { v[44] = 16; }},
         "the vendor two-view buffer's list at byte 44 counts 16 entries, room is for 15", CheckKind::kContent, -1,
         true},
        {"a two-view entry beyond its count", {nullptr, false, false, [](uint8_t* v) {
              v[76] = 1;
              v[80] = 3;
          }},
         "the vendor two-view buffer's list at byte 76 has entries beyond its count", CheckKind::kContent, -1, true},
        // Against the picture's slices, which are of the base view.
        {"a base-view picture's two-view buffer naming view 1", {nullptr, false, false, [](uint8_t* v) {
              v[8] = 1;
              v[10] = 1;
          }},
         "the vendor two-view buffer names view 1 for a picture of base-view slices", CheckKind::kContent, -1, true},
        {"a base-view picture's two-view buffer with an inter-view reference", {nullptr, false, false, [](uint8_t* v) {
              v[108] = 1;
              v[110] = 1;
          }},
         "the vendor two-view buffer lists inter-view references for a base-view picture", CheckKind::kContent, -1,
         true},
    };
    // clang-format on
    for (const WrongBuffer& w : cases) {
        SCOPED_TRACE(w.name);
        AccelKitConfig config = Emulating(Dxva2Kit::DefaultConfig());
        config.amd_adapter = w.amd;
        Dxva2Kit kit(config);
        SendDxva2(kit, TinyPicture{true, true, 0, 2, 9}, 1);
        SendDxva2(kit, TinyPicture{true, false, 1, 4, 3, 2, w.long_term_idx}, 2);
        // P of frame_num 2 into surface 6, from surface 4 (frame_num 1).
        SendDxva2(kit, TinyPicture{false, false, 2, 6, 0, 4, -1, w.long_term_idx}, 3, w.tamper);
        const AccelChecks c = kit.Checks();
        ASSERT_TRUE(c.Failed(w.fragment)) << c.Report();
        for (const CheckFailure& f : c.failures()) {
            if (f.what.find(w.fragment) == std::string::npos) continue;
            EXPECT_EQ(f.kind, w.kind);
            EXPECT_EQ(f.picture, 2u) << c.Report();
        }
    }
}

}  // namespace
