// One picture of host-parsed macroblocks (every intra kind, inter partitions of each
// shape, implicit bi-prediction) sent both ways: as the DXVA2 macroblock buffers and as
// DXVA1 record streams with their residual buffers. The emulating accelerators make the
// same picture from either, and neither finds fault with what it was sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "accel_kit/dxva1_kit.h"
#include "accel_kit/mb_emulator.h"
#include "dxva/surface_record.h"
#include "dxva_mb/mb_buffers_dxva1.h"
#include "dxva_mb/mb_control_dxva2.h"
#include "dxva_mb/mb_records_dxva1.h"
#include "tests/dxva_mb/host_mb_fixture.h"

namespace {

// Decodes a 3 by 2 macroblock picture on emulated accelerators and compares the planes that come
// out. The picture is set up once as parsed macroblock data; one helper turns it into DXVA2
// buffers, another into four DXVA1 streams, and a worker sends it through the buffered DXVA1 sets
// as a slice loop would. Each road starts from the same four surfaces, reads references from
// surfaces 1 and 2 and writes surface 0, so a difference in surface 0 comes from the road taken.
// The DXVA2 result is the yardstick for the worker's, and later tests drive the worker with a host
// copy routine and with failing buffers.
constexpr uint32_t kW = 3, kH = 2;

// Four 48x32 surfaces of slanted ramps. Luma and Cb are offset by the surface number, so a
// prediction from the wrong surface shows; Cr is the same in all four.
std::vector<KitPlanes> Surfaces() {
    std::vector<KitPlanes> planes(4);
    for (uint32_t s = 0; s < 4; ++s) {
        KitPlanes& k = planes[s];
        k.width = 16 * kW, k.height = 16 * kH;
        k.y.resize(k.width * k.height), k.cb.resize(k.y.size() / 4), k.cr.resize(k.y.size() / 4);
        // Surface 1 at column 2, row 1 gives 50 + 10 + 3 = 63. Larger sums wrap at 256, which puts
        // sharp edges into the ramp.
        for (uint32_t i = 0; i < k.y.size(); ++i) k.y[i] = uint8_t((s * 50 + (i % k.width) * 5 + (i / k.width) * 3) & 0xFF);
        for (uint32_t i = 0; i < k.cb.size(); ++i) k.cb[i] = uint8_t(s * 20 + i % 24 * 4), k.cr[i] = uint8_t(250 - i / 24 * 5);
    }
    return planes;
}

// The slice table and the slice's reference lists point at members of this same object, so it has
// to stay where it was built; the tests hand it on by const reference.
struct Picture {
    HostMbFixture f{kW, kH};
    SurfaceRecord refs[2]{};
    AccelSliceHeaderRecord slice{};
    const AccelSliceHeaderRecord* slice_table[1] = {&slice};

    // What the DXVA1 writer reads: the picture at order count 2, one slice.
    Dxva1MbInput Dxva1Input() const {
        // The input borrows pointers into this Picture and must not outlive it.
        Dxva1MbInput in;
        in.picture = &f.picture;
        in.slices = slice_table;
        in.slice_count = 1;
        in.poc[0] = in.poc[1] = in.poc[2] = 2;
        return in;
    }

    Picture() {
        // Surface 1 at order count 0 in list 0, surface 2 at 8 in list 1; the picture at 2.
        refs[0].surface_index = 1, refs[1].surface_index = 2;
        // The unequal distances matter: with counts 0, 2 and 8, H.264's implicit weights are 48
        // for list 0 and 16 for list 1, so a plain average would give other samples.
        refs[0].POC[0] = refs[0].POC[1] = refs[0].POC[2] = 0;
        refs[1].POC[0] = refs[1].POC[1] = refs[1].POC[2] = 8;
        // A long-term reference would make implicit weighting fall back to equal weights and hide
        // the distances set above.
        for (SurfaceRecord& r : refs)
            for (int32_t& idx : r.LongTermFrameIdx) idx = -1;  // short-term
        slice.implicit_weights = 1;
        slice.slice_type = 1;
        slice.list_length[0] = slice.list_length[1] = 1;
        slice.ref_pictures[0][0] = &refs[0];
        slice.ref_pictures[1][0] = &refs[1];
        for (auto& r : f.residual)
            for (uint32_t i = 0; i < kMbResidualValues; ++i) r[i] = int16_t((i * 7) % 23 - 11);
        // 0: Intra 16x16 DC without neighbours.
        f.Descriptor(0) = kMbIntra16x16, f.modes[0][0] = 2, f.cbp[0] = 0x1F;
        f.Avail(0, 0x33FF & 0x7FFF & 0xDF5F, 0x5F5F, 0x22EA, 0x33FF);
        // 1: Intra 4x4 with its left neighbour only.
        f.Descriptor(1) = kMbIntraNxN, f.chroma_modes[1] = 1;
        f.Avail(1, 0x33FF & 0x7FFF, 0xFFFF, 0x22EA, 0x33FF);
        // By raster rows the modes are 1 8 1 8, then 1 0 0 3 three times. With nothing above the
        // macroblock, its top row may use only modes that predict from the left (1 and 8); lower
        // rows can also predict from the blocks above them (0 and 3).
        for (uint32_t r = 0; r < 16; ++r) f.modes[1][r] = uint8_t(r < 4 ? (r % 2 ? 8 : 1) : r % 4 == 3 ? 3
                                                                                        : r % 4 == 0   ? 1
                                                                                                       : 0);
        // 2: P-like list 0 16x16 with a fractional vector, luma quadrants 0 and 2, chroma.
        f.Descriptor(2) = 0xF0F008, f.cbp[2] = 0x25;
        // Vectors are in quarter samples, so this is 1.25 to the right and 0.75 up, which needs
        // interpolation both ways.
        f.Mv(0, 2, 0, 0) = {5, -3};
        // 3: B_8x8, implicit bi-prediction in quadrants 0 and 3, 8x4 list 1, 4x4 list 0.
        f.Descriptor(3) = kMbPart8x8 | 1u << 12 | 1u << 16 | 1u << 17 | 1u << 14 | 1u << 15 | 1u << 19 | 1u << 20 | 1u << 23;
        // One byte for each quadrant, quadrant 0 in the lowest. These must agree with the list and
        // single-vector bits of the descriptor.
        f.sub_mb_codes[3] = 0x62 | 0x44 << 8 | 0x30 << 16 | 0x62 << 24;
        f.cbp[3] = 0x0A;
        f.TagVectors(3);
        // 4: I_PCM.
        f.Descriptor(4) = kMbIntraPcm;
        // Replaces the signed pattern written to every macroblock above, since PCM values are
        // samples: these stay within 30 to 229.
        for (uint32_t i = 0; i < kMbResidualValues; ++i) f.residual[4][i] = int16_t(30 + (i * 13) % 200);
        // 5: B_L0_Bi_8x16 with the 8x8 transform, quadrant 1 coded.
        f.Descriptor(5) = 0xFAF020 | kMbTransform8x8, f.cbp[5] = 0x02;
        f.TagVectors(5);
        for (uint32_t a : {2u, 3u, 5u})
            for (uint32_t q = 0; q < 4; ++q) {
                f.RefIdx(0, a, q) = 0, f.RefIdx(1, a, q) = 0;
                // A reference id is four times the surface index for a frame, so these name
                // surfaces 1 and 2, in step with refs.
                f.RefId(0, a, q) = 4 * 1, f.RefId(1, a, q) = 4 * 2;
            }
        f.Refresh();
    }
};

struct Outcome {
    std::vector<KitPlanes> planes = Surfaces();
    std::vector<std::string> failures;
    uint32_t checks = 0;
    // The returned function writes into this Outcome through its address, so it may be used only
    // while the object stays in place.
    EmulatorCheck Check() {
        return [this](bool ok, const std::string& what) {
            ++checks;
            if (!ok) failures.push_back(what);
            return ok;
        };
    }
};

Outcome ThroughDxva2(const Picture& p) {
    Outcome o;
    Dxva2MbLayout layout;
    // Measuring comes first because the layout it fills sizes the three buffers and is then given
    // to the writer.
    EXPECT_EQ(MeasureDxva2MbPicture(p.f.picture, &layout), Dxva2MbMeasure::kOk);
    std::vector<DXVA_MBctrl_H264> control(layout.mb_count);
    std::vector<DXVA_MVvalue> vectors(layout.vectors);
    std::vector<uint8_t> residual(layout.residual_bytes);
    WriteDxva2MbPicture(p.f.picture, layout, control.data(), vectors.data(), residual.data());
    DXVA_PicParams_H264 pp{};
    pp.wFrameWidthInMbsMinus1 = kW - 1, pp.wFrameHeightInMbsMinus1 = kH - 1;
    // Value 2 selects implicit weighting, matching implicit_weights in the slice record the DXVA1
    // road reads.
    SetBits(pp.wBitFields, PicParamsBits::weighted_bipred_idc, 2);
    // 0xFF marks an entry as unused; zero would name surface 0, the picture being decoded.
    std::memset(pp.RefFrameList, 0xFF, sizeof(pp.RefFrameList));
    pp.RefFrameList[0] = DXVA_PicEntry_H264::Make(1, 0), pp.RefFrameList[1] = DXVA_PicEntry_H264::Make(2, 0);
    // Entry 0 keeps order count 0 from the zero initialisation, which is what surface 1 needs;
    // only entry 1 has to be set.
    pp.FieldOrderCntList[1][0] = pp.FieldOrderCntList[1][1] = 8;
    pp.CurrFieldOrderCnt[0] = pp.CurrFieldOrderCnt[1] = 2;
    DXVA_Slice_H264_Long slice{};
    std::memset(slice.RefPicList, 0xFF, sizeof(slice.RefPicList));
    // Slice lists index RefFrameList, not surfaces: entry 0 leads to surface 1 and entry 1 to
    // surface 2.
    slice.RefPicList[0][0] = DXVA_PicEntry_H264::Make(0, 0);
    slice.RefPicList[1][0] = DXVA_PicEntry_H264::Make(1, 0);
    slice.slice_type = 1;
    Dxva2MbSubmission s;
    s.params = reinterpret_cast<const uint8_t*>(&pp);
    s.slices = reinterpret_cast<const uint8_t*>(&slice), s.slice_bytes = sizeof(slice);
    s.control = reinterpret_cast<const uint8_t*>(control.data()), s.control_bytes = layout.control_bytes;
    s.vectors = reinterpret_cast<const uint8_t*>(vectors.data()), s.vector_bytes = layout.vector_bytes;
    s.residual = residual.data(), s.residual_bytes = layout.residual_bytes;
    MbEmulator e(&o.planes);
    e.DecodeDxva2(0, s, o.Check());
    return o;
}

Outcome ThroughDxva1(const Picture& p) {
    Outcome o;
    const Dxva1MbInput in = p.Dxva1Input();
    // The streams of both sets with their residuals, as the parsers would fill them.
    struct Stream {
        std::vector<uint8_t> records = std::vector<uint8_t>(8192);
        Dxva1MbStream s{};
        std::vector<uint8_t> residual;
        uint32_t mbs = 0;
    } streams[4];  // inter luma, inter chroma, intra luma, intra chroma
    // Each stream gets its record memory, its capacity and a used count of 0. The vectors are not
    // resized afterwards, so the pointers hold.
    for (Stream& s : streams) s.s = {s.records.data(), uint32_t(s.records.size()), 0};
    // Carried from one call to the next, so the macroblocks have to be written in address order.
    uint32_t previous_intra = 0;
    for (uint32_t a = 0; a < kW * kH; ++a) {
        const Dxva1MbGrowth g = MeasureDxva1Macroblock(in, a);
        // Picks a pair of streams: 0 and 1 for inter, 2 and 3 for intra, luma before chroma in
        // each.
        Stream* set = streams + (g.intra ? 2 : 0);
        EXPECT_TRUE(WriteDxva1Macroblock(in, a, &previous_intra, &set[0].s, &set[1].s));
        const auto* res = reinterpret_cast<const uint8_t*>(p.f.residual[a].data());
        set[0].residual.insert(set[0].residual.end(), res, res + g.luma_residual);
        // Chroma starts at byte 512, after 256 luma values of two bytes each.
        set[1].residual.insert(set[1].residual.end(), res + 512, res + 512 + g.chroma_residual);
        ++set[0].mbs, ++set[1].mbs;
    }
    MbEmulator e(&o.planes);
    Dxva1MbPictureRecord picture{0, 0, 16 * kW, 16 * kH};
    e.Dxva1Picture(picture, o.Check());
    // Array order sends the inter streams before the intra ones, as the worker's sets are sent.
    for (const Stream& s : streams)
        e.Dxva1Stream(s.records.data(), s.s.used, s.mbs, s.residual.data(), uint32_t(s.residual.size()), o.Check());
    // Each macroblock goes into both a luma and a chroma stream but must count once, giving 6 and
    // not 12.
    EXPECT_EQ(e.dxva1_macroblocks(), kW * kH);
    return o;
}

// A failed ASSERT leaves only this helper, so one bad sample is reported instead of thousands and
// the calling test goes on.
void ExpectSamePlanes(const KitPlanes& a, const KitPlanes& b) {
    ASSERT_EQ(a.y.size(), b.y.size());
    for (uint32_t i = 0; i < a.y.size(); ++i) ASSERT_EQ(a.y[i], b.y[i]) << "luma " << i % a.width << ", " << i / a.width;
    for (uint32_t i = 0; i < a.cb.size(); ++i) {
        ASSERT_EQ(a.cb[i], b.cb[i]) << "Cb " << i % (a.width / 2) << ", " << i / (a.width / 2);
        ASSERT_EQ(a.cr[i], b.cr[i]) << "Cr " << i % (a.width / 2) << ", " << i / (a.width / 2);
    }
}

// A DXVA1 worker's buffers driven as the slice-data loop drives them, into the DXVA1
// test accelerator with its emulation.
struct Dxva1Worker {
    // The members are wired together by address, and declaration order matters: sets is destroyed
    // first, before the access and lock it was given.
    Dxva1Kit kit;
    std::vector<AMVACompBufferInfo> info;
    std::atomic<uint32_t> stop{0};
    Dxva1Access access;
    CriticalSection lock;
    Dxva1MbSets sets;

    Dxva1Worker(uint32_t threshold, uint32_t control_bytes) : kit(Config(control_bytes)) {
        uint32_t n = 0;
        // The first call, without an array, only asks for the count; the second fills the array
        // sized from it.
        kit.GetInternalCompBufferInfo(&n, nullptr);
        info.resize(n);
        kit.GetInternalCompBufferInfo(&n, info.data());
        access.Configure(&kit, info.data(), n, &stop);
        const std::vector<KitPlanes> surfaces = Surfaces();
        for (uint32_t s = 0; s < 4; ++s) kit.Planes(s) = surfaces[s];
        sets.Configure(&access, &lock, threshold, nullptr);
        sets.SetPicture({0, 0, 16 * kW, 16 * kH});
    }
    // Static because it runs in the initialiser list, before kit exists.
    static AccelKitConfig Config(uint32_t control_bytes) {
        AccelKitConfig c = Dxva1Kit::DefaultConfig();
        c.bitstream_raw = 0;
        c.emulate = true;
        c.width = 16 * kW, c.height = 16 * kH;
        for (BufferPool& p : c.pools)
            if (p.type == DXVA_MACROBLOCK_CONTROL_BUFFER) p.size = control_bytes;
        return c;
    }
    // One slice of every macroblock of the picture: each macroblock's residual written
    // where the buffers say, then its records. The first failure is returned.
    HRESULT Slice(const Picture& p) {
        const Dxva1MbInput in = p.Dxva1Input();
        HRESULT first = sets.BeginSlice();
        // Stops at the first failure, but EndSlice below still runs so that the sets are closed,
        // and the earlier error takes precedence over its result.
        for (uint32_t a = 0; a < kW * kH && first == S_OK; ++a) {
            first = sets.PrepareMacroblock();
            if (first != S_OK) break;
            const Dxva1MbGrowth g = MeasureDxva1Macroblock(in, a);
            const auto* res = reinterpret_cast<const uint8_t*>(p.f.residual[a].data());
            const Dxva1MbStreamKind luma = g.intra ? Dxva1MbStreamKind::kIntraLuma : Dxva1MbStreamKind::kInterLuma;
            // Relies on each chroma kind directly following its luma kind in the enum.
            const auto chroma = Dxva1MbStreamKind(uint32_t(luma) + 1);
            std::memcpy(sets.ResidualCursor(luma), res, g.luma_residual);
            std::memcpy(sets.ResidualCursor(chroma), res + 512, g.chroma_residual);
            // The bytes are copied to the cursor before they are counted, and both residuals are
            // in place before SubmitMacroblock adds the records.
            sets.AddResidual(luma, g.luma_residual);
            sets.AddResidual(chroma, g.chroma_residual);
            first = sets.SubmitMacroblock(in, a);
        }
        const HRESULT end = sets.EndSlice();
        return first != S_OK ? first : end;
    }
};

TEST(MacroblockRoads, Dxva1SetsSendThePictureAsTheRecordsDescribeIt) {
    struct C {
        const char* name;
        uint32_t threshold, control_bytes;
    };
    const C cases[] = {
        {"threshold 0: a picture record and a flush after every macroblock", 0, 8160 * 64},
        {"threshold 2", 2, 8160 * 64},
        {"sets sent only at the slice's end", 1000, 8160 * 64},
        {"control buffers for few macroblocks: sets sent before they would overrun", 1000, 700},
    };
    const Picture p;
    const Outcome two = ThroughDxva2(p);
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Dxva1Worker w(c.threshold, c.control_bytes);
        ASSERT_EQ(w.access.BeginFrame(0), S_OK);
        EXPECT_EQ(w.Slice(p), S_OK);
        w.access.EndFrame(0);
        EXPECT_EQ(w.kit.Checks().failed(), 0u) << w.kit.Checks().Report();
        ExpectSamePlanes(two.planes[0], w.kit.Planes(0));
        const std::vector<AccelCall> executes = w.kit.Calls("Execute");
        // Picture records (one buffer) open every group; the slice's end sends one too.
        ASSERT_FALSE(executes.empty());
        EXPECT_EQ(executes.front().args[3], 1u);
        EXPECT_EQ(executes.back().args[3], c.threshold == 0 ? 1u : 2u);
        // Each of the 6 macroblocks costs three Executes (picture record, luma, chroma), and the
        // slice's end adds one: 19.
        if (c.threshold == 0) { EXPECT_EQ(executes.size(), 3u * kW * kH + 1); }
        if (c.threshold == 1000 && c.control_bytes > 8160) {
            // The inter set (11 partitions) before the intra set (1 + 16 + 1 records).
            ASSERT_EQ(executes.size(), 1u + 4);
            // Macroblock 2 gives 1 partition, macroblock 3 gives 1 + 2 + 4 + 1 = 8 and macroblock
            // 5 gives 2. A bi-predicted partition counts once.
            EXPECT_EQ(executes[1].args[6], 11u * 28);
            EXPECT_EQ(executes[2].args[6], 11u * 36);
            // Luma takes 1 record for Intra 16x16, 16 for Intra 4x4 and 1 for I_PCM; chroma takes
            // one for each of the three macroblocks.
            EXPECT_EQ(executes[3].args[6], 18u * 8);
            EXPECT_EQ(executes[4].args[6], 3u * 8);
            EXPECT_EQ(executes[3].args[9], 3u * 512);  // its residual buffer
        }
        // The longest stream is 11 * 36 = 396 bytes, under the 700 available, yet extra Executes
        // are expected: sets go out before their buffers are actually full.
        if (c.control_bytes < 8160) { EXPECT_GT(executes.size(), 1u + 4); }
    }
}

TEST(MacroblockRoads, TheHostRoutineSeesTheIntraResidualsBeforeTheirSetIsSent) {
    const Picture p;
    Dxva1Worker w(1000, 8160 * 64);
    struct Seen {
        Dxva1Worker* w;
        std::vector<std::pair<size_t, uint32_t>> copies;  // (Executes before, bytes)
    } seen{&w, {}};
    HostCallbackTable host{};
    host.context = &seen;
    // Captures nothing so that it can be a plain function pointer; its state arrives through
    // context. Equal dst and src mean the routine is called on the residuals in place.
    host.copy = [](void* context, void* dst, const void* src, uint32_t bytes) {
        EXPECT_EQ(dst, src);
        auto* s = static_cast<Seen*>(context);
        s->copies.push_back({s->w->kit.Calls("Execute").size(), bytes});
    };
    // Configures the sets again because the constructor gave them no host table, then sets the
    // picture again.
    w.sets.Configure(&w.access, &w.lock, 1000, &host);
    w.sets.SetPicture({0, 0, 16 * kW, 16 * kH});
    ASSERT_EQ(w.access.BeginFrame(0), S_OK);
    EXPECT_EQ(w.Slice(p), S_OK);
    w.access.EndFrame(0);
    // After the picture record and the inter set's two Executes, before the intra set's.
    const std::vector<std::pair<size_t, uint32_t>> expected = {{3, 3 * 512}, {3, 3 * 256}};
    EXPECT_EQ(seen.copies, expected);
}

TEST(MacroblockRoads, AFailedFlushDiscardsItsSetAndReleasesNothingTwice) {
    const Picture p;
    Dxva1Worker w(0, 8160 * 64);
    w.stop = 1;  // a request that finds no buffer gives up after one pass
    // Makes requests for control buffers fail, so the first flush, due after one macroblock at
    // threshold 0, cannot send its set.
    w.kit.Inject({"GetBuffer", DXVA_MACROBLOCK_CONTROL_BUFFER, 0, 1000, E_FAIL});
    ASSERT_EQ(w.access.BeginFrame(0), S_OK);
    EXPECT_EQ(w.Slice(p), E_FAIL);
    // Both the intra and the inter set must be empty after the failure, so nothing is carried into
    // a later slice.
    EXPECT_EQ(w.sets.macroblocks(true) + w.sets.macroblocks(false), 0u);
    w.access.EndFrame(0);
    // No buffer released that was not held, none left held at the frame's end.
    EXPECT_EQ(w.kit.Checks().protocol(), 0u) << w.kit.Checks().Report();
}

TEST(MacroblockRoads, DxvaOneAndTwoMakeTheSamePicture) {
    const Picture p;
    Outcome two = ThroughDxva2(p), one = ThroughDxva1(p);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(two.failures.empty()) << two.failures.front();
    EXPECT_TRUE(one.failures.empty()) << one.failures.front();
    const KitPlanes& a = two.planes[0];
    ExpectSamePlanes(a, one.planes[0]);
    // The PCM macroblock (1, 1) is its samples.
    EXPECT_EQ(a.y[16 * a.width + 16], 30);
}

}  // namespace
