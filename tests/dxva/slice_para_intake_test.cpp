// The slice-parallel intake: where pictures begin, how many slices a picture may have,
// which pictures the skip levels drop, the surfaces handed back and their captions.
#include <gtest/gtest.h>

#include <vector>

#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"
#include "support/scoped_trace.h"

namespace {

using Ended = CH264DXVASliceParaDecoder::EndedPicture;

// The default of 11 by 9 macroblocks gives 99 per picture, the bound for the first_mb values in
// these tests. The two subtracted ones come from the minus1 syntax.
SpsSyntax Sps(uint32_t width_mbs = 11, uint32_t height_mbs = 9) {
    SpsSyntax s = FixtureSps(77);
    s.pic_width_in_mbs_minus1 = width_mbs - 1;
    s.pic_height_in_map_units_minus1 = height_mbs - 1;
    s.max_num_ref_frames = 2;
    return s;
}

// CAVLC is forced whatever PPS the caller passes, because SliceNal writes no CABAC header field.
// The SPS goes first since the PPS refers to it.
void Start(SliceParaHarness& h, const SpsSyntax& sps = Sps(), PpsSyntax pps = {}) {
    pps.entropy_coding_mode_flag = 0;
    h.FeedSps(sps);
    h.FeedPps(pps);
}

// Comparing this list checks the number of pictures and the size of each at once.
std::vector<uint32_t> SliceCounts(const std::vector<Ended>& e) {
    std::vector<uint32_t> v;
    for (const Ended& p : e) v.push_back(p.slices);
    return v;
}

// An IDR picture, then P pictures, each of the given slices (first_mb per slice).
void Pictures(SliceParaHarness& h, const std::vector<std::vector<uint32_t>>& pictures) {
    for (size_t p = 0; p < pictures.size(); ++p) {
        for (uint32_t mb : pictures[p]) {
            SliceSpec s;
            s.first_mb = mb;
            s.idr = p == 0;
            s.slice_type = p == 0 ? 7 : 5;
            // The mask keeps the value inside the 4 bits SliceNal writes. These pictures are all
            // references (nal_ref_idc 3 by default), so frame_num rises by one with each, and that
            // change marks the new picture.
            s.frame_num = uint32_t(p) & 15;
            h.Feed(SliceNal(s));
        }
    }
}

TEST(SliceParaIntake, PicturesBeginByTheFirstSliceRulesNotAtMacroblockZero) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> pictures;
    };
    // In the last case the second picture starts at macroblock 33, the same address the first one
    // ended with, so first_mb alone could not separate them.
    const Case cases[] = {
        {"slices in order", {{0, 30, 60}, {0, 50}, {0}}},
        {"arbitrary slice order", {{0, 40}, {50, 0, 20}, {70, 10, 0}}},
        {"the first slice of a picture lost", {{0, 33}, {33, 66}, {12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceParaHarness h;
        Start(h);
        Pictures(h, c.pictures);
        h.End();
        std::vector<uint32_t> expected;
        for (const auto& p : c.pictures) expected.push_back(uint32_t(p.size()));
        std::vector<Ended> ended = h.Ended();
        EXPECT_EQ(SliceCounts(ended), expected);
        // Each picture has a surface of its own: none opened a second one.
        for (const Ended& e : ended) EXPECT_NE(e.surface, ~0u);
        // The count advances by 4 per picture, so 0, 4, 8 shows that no extra picture was counted
        // between them.
        std::vector<int32_t> docs;
        for (const Ended& e : ended) docs.push_back(e.doc);
        EXPECT_EQ(docs, (std::vector<int32_t>{0, 4, 8}));
    }
}

TEST(SliceParaIntake, PicturesOfManySlicesKeepEverySlice) {
    struct Case {
        uint32_t slices;
        uint32_t width_mbs, height_mbs;
    };
    // One slice per macroblock row of 1080p, a size-capped count, one per macroblock.
    const Case cases[] = {{68, 120, 68}, {405, 120, 68}, {8160, 120, 68}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slices);
        SliceParaHarness h;
        Start(h, Sps(c.width_mbs, c.height_mbs));
        const uint32_t mbs = c.width_mbs * c.height_mbs;
        uint64_t bytes = 0;
        for (uint32_t p = 0; p < 2; ++p) {
            for (uint32_t i = 0; i < c.slices; ++i) {
                SliceSpec s;
                // Spreads the slices evenly with strictly rising addresses: with 405 slices over
                // 8160 macroblocks, slice 1 starts at 20 and slice 404 at 8139.
                s.first_mb = uint32_t(uint64_t(i) * mbs / c.slices);
                s.idr = p == 0;
                s.frame_num = p;
                s.slice_type = p == 0 ? 7 : 5;
                std::vector<uint8_t> unit = SliceNal(s);
                // Rounds each unit up on its own, not the total: units of 20 and 33 bytes would
                // add 32 and 64. Only the IDR picture is summed, to match ended[0] below.
                if (p == 0) bytes += (unit.size() + 31) / 32 * 32;
                h.Feed(unit);
            }
        }
        h.End();
        std::vector<Ended> ended = h.Ended();
        ASSERT_EQ(ended.size(), 2u);
        EXPECT_EQ(ended[0].slices, c.slices);
        EXPECT_EQ(ended[1].slices, c.slices);
        EXPECT_EQ(ended[0].bitstream_bytes, bytes);  // every unit, padded to 32 bytes
    }
}

TEST(SliceParaIntake, RedundantSlicesAreIgnored) {
    SliceParaHarness h;
    PpsSyntax pps;
    // The flag makes the parser expect redundant_pic_cnt in each slice header, including those
    // where it is 0.
    pps.redundant_pic_cnt_present_flag = 1;
    Start(h, Sps(), pps);
    for (uint32_t p = 0; p < 3; ++p) {
        // The two slices differ in redundant_pic_cnt alone, so a count of 2 in the result would
        // mean that the copy was taken for a primary slice.
        for (int32_t redundant : {0, 1}) {
            SliceSpec s;
            s.idr = p == 0;
            s.frame_num = p;
            s.slice_type = p == 0 ? 7 : 5;
            s.redundant_pic_cnt = redundant;
            h.Feed(SliceNal(s));
        }
    }
    h.End();
    EXPECT_EQ(SliceCounts(h.Ended()), (std::vector<uint32_t>{1, 1, 1}));
}

TEST(SliceParaIntake, SecondViewIsIgnoredWithoutTwoViewOutput) {
    ScopedTrace trace(5);
    SliceParaHarness h;
    Start(h);
    SliceSpec s;
    s.idr = true;
    h.Feed(SliceNal(s));
    for (int i = 0; i < 2; ++i) {
        // A coded slice extension of view 3 (non_idr_flag 0, view_id 3, anchor).
        std::vector<uint8_t> base = SliceNal(s);
        std::vector<uint8_t> unit = {0, 0, 1, 0x74, 0x00, 0x00, 0xC7};
        // The first four bytes of the plain unit give way to the new start code, NAL header and
        // three extension bytes; the slice header and data are reused as they are.
        unit.insert(unit.end(), base.begin() + 4, base.end());
        h.Feed(unit);
    }
    s.idr = false;
    s.slice_type = 5;
    s.frame_num = 1;
    h.Feed(SliceNal(s));
    h.End();
    EXPECT_EQ(SliceCounts(h.Ended()), (std::vector<uint32_t>{1, 1}));
    // Two extension units were fed, yet the message is expected once.
    EXPECT_EQ(trace.rec().CountText("H264 error stream! Non-MVC, view_id = 1"), 1);
}

TEST(SliceParaIntake, EndOfStreamWithAUnitDecodesTheUnit) {
    SliceParaHarness h;
    Start(h);
    SliceSpec s;
    s.idr = true;
    h.Feed(SliceNal(s));
    s.first_mb = 50;
    std::vector<uint8_t> last = SliceNal(s);
    // The record is filled by hand because Feed never sets a request and End never carries data.
    // The unit has to join the open picture before the end of the stream closes it, giving two
    // slices.
    HwDecodeRecord r{};
    r.data = last.data();
    r.size = uint32_t(last.size());
    r.time = -1;
    r.request = 3;
    hwdec::DecodeNalu(h.handle, &r);
    std::vector<Ended> ended = h.Ended();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].slices, 2u);
    HwDecodeRecord out = h.Out(true);
    EXPECT_EQ(out.picture_returned, 1u);
    EXPECT_EQ(out.result, 1u);  // shown
}

TEST(SliceParaIntake, SkipLevelsDropPictures) {
    struct Case {
        const char* name;
        int32_t skip_level;
        // Pictures: I (IDR), P ref, B non-ref, B non-ref, P ref.
        std::vector<int32_t> decoded_docs;
        uint32_t shown;
    };
    // A dropped picture still uses up its number: at level 1 the first B picture, 8, is missing
    // while the second keeps 12.
    const Case cases[] = {
        {"everything", 0, {0, 4, 8, 12, 16}, 5},
        {"every other non-reference picture", 1, {0, 4, 12, 16}, 4},
        {"every non-reference picture", 3, {0, 4, 16}, 3},
        {"intra pictures only", 5, {0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceParaHarness h;
        SpsSyntax sps = Sps();
        sps.pic_order_cnt_type = 0;
        // Gives 4 + 2 = 6 bits, the width SliceNal uses for poc_lsb. Type 0 is needed here because
        // the two B pictures share frame_num 2 and nal_ref_idc 0, leaving only the order count to
        // tell them apart.
        sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
        Start(h, sps);
        const uint32_t types[] = {7, 5, 6, 6, 5};
        const uint32_t refs[] = {3, 2, 0, 0, 2};
        // A non-reference picture does not advance frame_num, so both B pictures and the P after
        // them carry 2.
        const uint32_t frame_nums[] = {0, 1, 2, 2, 2};
        for (int p = 0; p < 5; ++p) {
            SliceSpec s;
            s.idr = p == 0;
            s.slice_type = types[p];
            s.nal_ref_idc = refs[p];
            s.frame_num = frame_nums[p];
            s.poc_lsb = 2 * p;
            h.Feed(SliceNal(s), c.skip_level);
        }
        h.End();
        std::vector<int32_t> docs;
        for (const Ended& e : h.Ended()) docs.push_back(e.doc);
        EXPECT_EQ(docs, c.decoded_docs);
        uint32_t shown = 0, returned = 0;
        for (;;) {
            HwDecodeRecord out = h.Out(true);
            if (!out.picture_returned) break;
            ++returned;
            if (out.result == 1) ++shown;
            // Each surface goes back at once, and the loop stops at the first drain request that
            // returns no picture.
            hwdec::EndOutputFrame(h.handle, uint32_t(out.surface_index));
        }
        EXPECT_EQ(shown, c.shown);
        // Dropped pictures with a surface come out not to be shown; intra-only decoding
        // gives dropped pictures no surface at all.
        EXPECT_EQ(returned, c.skip_level == 5 ? 1u : 5u);
    }
}

TEST(SliceParaIntake, FrameNumJumpsWithTheGapsFlagOffAndOn) {
    struct Case {
        const char* name;
        uint32_t gaps_allowed;
        uint32_t jump_to;
        uint32_t error;
        uint32_t event4;
    };
    const Case cases[] = {
        {"a jump of 4: output first, error", 0, 9, 1, 0},
        {"a jump of 8: the host is told", 0, 14, 0, 1},
        {"a legal gap", 1, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceParaHarness h;
        SpsSyntax sps = Sps();
        sps.gaps_in_frame_num_value_allowed_flag = c.gaps_allowed;
        Start(h, sps);
        for (uint32_t p = 0; p <= 6; ++p) {
            SliceSpec s;
            s.idr = p == 0;
            s.slice_type = p == 0 ? 7 : 5;
            // Frames 0 to 5 run without a gap; the seventh picture then carries 9 or 14 where 6
            // would be next.
            s.frame_num = p == 6 ? c.jump_to : p;
            h.Feed(SliceNal(s));
        }
        // Read before End, so the jump must be judged when the slice header is taken in, not when
        // its picture closes.
        EXPECT_EQ(h.decoder().error_in_bitstream(), c.error);
        uint32_t events4 = 0;
        {
            // The inner scope frees the mutex before End: the callbacks lock the same
            // non-recursive mutex and would block on it.
            std::lock_guard<std::mutex> g(h.lock);
            for (uint32_t e : h.events) events4 += e == 4;
        }
        EXPECT_EQ(events4, c.event4);
        h.End();
        EXPECT_EQ(h.Ended().size(), 7u);
    }
}

TEST(SliceParaIntake, CaptionsBoundedToTheHostBuffer) {
    SliceParaHarness h;
    Start(h);
    // The SEI precedes the slice of the picture it belongs to. Its 300 bytes exceed what a
    // one-byte length can hold, so the block is cut to 255.
    h.Feed(CaptionSei(300, 0x11));
    SliceSpec s;
    s.idr = true;
    h.Feed(SliceNal(s));
    h.End();
    // The 0xEE fill exposes stray writes. Two head bytes and 255 data bytes occupy indexes 0 to
    // 256, which makes 257 the first that must stay untouched.
    std::vector<uint8_t> buffer(771 + 16, 0xEE);
    HwDecodeRecord out = h.Out(true, buffer.data());
    ASSERT_EQ(out.picture_returned, 1u);
    EXPECT_EQ(buffer[0], 0u);    // frame block
    EXPECT_EQ(buffer[1], 255u);  // its length: never a length byte of 0 for 256 bytes
    EXPECT_EQ(out.caption_bytes, 255u);
    EXPECT_EQ(buffer[2], 'G');
    EXPECT_EQ(buffer[257], 0xEEu);  // nothing written behind the block
}

TEST(SliceParaIntake, ParameterSetRules) {
    SpsSyntax id31 = Sps();
    id31.seq_parameter_set_id = 31;
    for (const SpsCase& c : SpsStoringCases(Sps())) {
        SCOPED_TRACE(c.name);
        // A new decoder per case, so a valid entry can only come from the SPS just fed.
        SliceParaHarness h;
        h.FeedSps(c.sps);
        bool any = false;
        // The whole table is searched, since an SPS with id 32 wrongly kept under another index
        // would be missed by looking up its own id.
        for (uint32_t i = 0; i < kMaxSpsCount; ++i) any |= h.decoder().sps(i).valid != 0;
        EXPECT_EQ(any, c.stored);
    }
    // A PPS that names SPS 32 is refused; one naming SPS 31 is kept.
    SliceParaHarness h;
    h.FeedSps(id31);
    PpsSyntax p;
    p.pic_parameter_set_id = 3;
    // Both attempts use PPS id 3, so the second also shows that a refusal leaves the slot usable.
    p.seq_parameter_set_id = 32;
    h.FeedPps(p);
    EXPECT_EQ(h.decoder().pps(3).valid, 0u);
    p.seq_parameter_set_id = 31;
    h.FeedPps(p);
    EXPECT_EQ(h.decoder().pps(3).valid, 1u);
}

TEST(SliceParaIntake, ResentActiveSetsKeepTheSequence) {
    SliceParaHarness h;
    Start(h);
    // No End follows, so the second picture is still open while the parameter sets are sent again.
    Pictures(h, {{0}, {0}});
    // The pointer itself is compared, not the contents: an identical SPS must not cause a new
    // activation.
    const SpsRecord* active = h.decoder().active_sps();
    ASSERT_NE(active, nullptr);
    h.FeedSps(Sps());  // identical: stays active
    EXPECT_EQ(h.decoder().active_sps(), active);
    SpsSyntax bigger = Sps(12, 9);
    h.FeedSps(bigger);  // another size: activated again by the next picture
    EXPECT_EQ(h.decoder().active_sps(), nullptr);
    h.End();
    // Losing the active SPS must not lose the open picture, which still ends with its slice.
    EXPECT_EQ(h.Ended().size(), 2u);
}

TEST(SliceParaIntake, PictureWithoutAFreeSurfaceIsDroppedAfterAStall) {
    ScopedTrace trace(3);
    SliceParaHarness h(1, 2);
    Start(h);
    // Set before feeding, so that the wait for a surface later in the test stays short.
    h.decoder().SetStallTimeout(50);
    Pictures(h, {{0}});
    h.End();
    // The host holds every surface and returns none.
    uint32_t s = 0;
    // Takes surfaces until the call reports failure. The one used by the first picture is not
    // given back either, as the test never asks for output.
    while (hwdec::GetFreeSurface(h.handle, &s) == 0) {
    }
    SliceSpec p;
    p.frame_num = 1;
    p.slice_type = 5;
    h.Feed(SliceNal(p));
    h.End();  // returns: the worker gave the picture up
    std::vector<Ended> ended = h.Ended();
    ASSERT_EQ(ended.size(), 1u);  // only the first picture was opened
    bool logged = false;
    for (const TraceLine& l : trace.rec().lines) logged |= l.level == 3;
    EXPECT_TRUE(logged);
}

}  // namespace

namespace {

SpsSyntax PocType0Sps() {
    SpsSyntax s = Sps();
    s.pic_order_cnt_type = 0;
    // The order count then wraps at 64, so lsb values in these streams must stay in 0 to 63.
    s.log2_max_pic_order_cnt_lsb_minus4 = 2;
    return s;
}

// Drains every picture; the order counts of the pictures in the order they came out,
// and their display flags.
void DrainAll(SliceParaHarness& h, std::vector<int32_t>* pocs, std::vector<uint32_t>* flags) {
    for (;;) {
        HwDecodeRecord out = h.Out(true);
        if (!out.picture_returned) break;
        // The record is read before the surface is given back, because after that the surface may
        // serve another picture. Results are appended; the caller passes empty vectors.
        pocs->push_back(h.decoder().frame_manager().record(0, out.surface_index)->POC[0]);
        flags->push_back(out.result);
        hwdec::EndOutputFrame(h.handle, uint32_t(out.surface_index));
    }
}

TEST(SliceParaIntake, PicturesGoOutInOrderCountOrder) {
    SliceParaHarness h;
    Start(h, PocType0Sps());
    // I0 P6 B2 B4 P12 B8 B10 in decode order; two slices each.
    const uint32_t lsbs[] = {0, 12, 4, 8, 24, 16, 20};
    const uint32_t types[] = {7, 5, 6, 6, 5, 6, 6};
    uint32_t frame_num = 0;
    for (int p = 0; p < 7; ++p) {
        const bool ref = types[p] != 6;
        for (uint32_t mb : {0u, 50u}) {
            SliceSpec s;
            s.first_mb = mb;
            s.idr = p == 0;
            s.slice_type = types[p];
            s.nal_ref_idc = ref ? 2 : 0;
            s.frame_num = frame_num;
            s.poc_lsb = int32_t(lsbs[p]);
            h.Feed(SliceNal(s));
        }
        // Only references advance the number, which makes the sequence 0, 1, 2, 2, 2, 3, 3.
        if (ref) ++frame_num;
    }
    h.End();
    EXPECT_EQ(SliceCounts(h.Ended()), std::vector<uint32_t>(7, 2));
    std::vector<int32_t> pocs;
    std::vector<uint32_t> flags;
    DrainAll(h, &pocs, &flags);
    // The lsb values stay below 32, half the range of 64, so no wrap occurs and each order count
    // equals the lsb sent.
    EXPECT_EQ(pocs, (std::vector<int32_t>{0, 4, 8, 12, 16, 20, 24}));
    EXPECT_EQ(flags, std::vector<uint32_t>(7, 1));
}

TEST(SliceParaIntake, StreamNotStartingWithAnIdrPicture) {
    SliceParaHarness h;
    Start(h, PocType0Sps());
    // A recovery start: I (not IDR), then P, non-reference B, P, reference B ... The
    // non-reference pictures of the first four frames are dropped; the first three
    // pictures shown carry "do not display".
    const uint32_t types[] = {7, 5, 6, 5, 6, 5, 5, 5};
    const uint32_t refs[] = {2, 2, 0, 2, 2, 2, 2, 2};
    // Starting at 3 and 10 rather than zero mimics joining a stream midway; the pictures then
    // carry frame_num 3, 4, 5, 5, 6, 7, 8, 9.
    uint32_t frame_num = 3, lsb = 10;
    for (uint32_t i = 0; i < 8; ++i) {
        SliceSpec s;
        s.slice_type = types[i];
        s.nal_ref_idc = refs[i];
        s.frame_num = frame_num & 15;
        s.poc_lsb = int32_t(lsb & 63);
        h.Feed(SliceNal(s));
        if (refs[i]) ++frame_num;
        lsb += 2;
    }
    h.End();
    std::vector<int32_t> docs;
    for (const Ended& e : h.Ended()) docs.push_back(e.doc);
    EXPECT_EQ(docs, (std::vector<int32_t>{0, 4, 12, 16, 20, 24, 28}));  // DOC 8 dropped
    std::vector<int32_t> pocs;
    std::vector<uint32_t> flags;
    DrainAll(h, &pocs, &flags);
    // There are eight flags for seven decoded pictures: the dropped B also comes out, third, with
    // flag 2. Hence four entries of 2 although only three decoded pictures are held back.
    EXPECT_EQ(flags, (std::vector<uint32_t>{2, 2, 2, 2, 1, 1, 1, 1}));
}

}  // namespace

#include "accel_kit/dxva1_kit.h"

namespace {

TEST(SliceParaIntake, Dxva1OutputWaitsWhileTheSurfaceRenders) {
    Dxva1Kit kit;
    // The first three status queries answer E_PENDING, so the output request below has to keep
    // asking before it may return the picture.
    kit.Inject({"QueryRenderStatus", -1, 0, 3, E_PENDING});
    DXVA_ConfigPictureDecode config = kit.Config();
    config.bConfigBitstreamRaw = 1;
    AcceleratorInitParams params{};
    params.mode = 1;
    params.dxva1_accelerator = &kit;
    params.dxva1_config = &config;
    params.surface_count = 8;
    AMVACompBufferInfo info[8] = {};
    // Goes in as the capacity of info and comes back as the number of buffer types, which is then
    // passed on as comp_buffer_count.
    uint32_t types = 8;
    kit.GetInternalCompBufferInfo(&types, info);
    params.comp_buffer_info = info;
    params.comp_buffer_count = types;
    HwDecoderHandle* handle = nullptr;
    ASSERT_EQ(hwdec::Create(&params, &handle), 0);
    SpsSyntax sps = Sps();
    PpsSyntax pps;
    pps.entropy_coding_mode_flag = 0;
    for (std::vector<uint8_t> unit : {AnnexBSps(sps), AnnexBPps(pps)}) {
        HwDecodeRecord r{};
        r.data = unit.data();
        r.size = uint32_t(unit.size());
        r.time = -1;
        hwdec::DecodeNalu(handle, &r);
    }
    SliceSpec s;
    s.idr = true;
    std::vector<uint8_t> unit = SliceNal(s);
    HwDecodeRecord r{};
    r.data = unit.data();
    r.size = uint32_t(unit.size());
    r.time = -1;
    hwdec::DecodeNalu(handle, &r);
    HwDecodeRecord end{};
    end.request = 3;
    hwdec::DecodeNalu(handle, &end);
    HwDecodeRecord out{};
    out.request = 2;
    hwdec::DecodeNalu(handle, &out);
    ASSERT_EQ(out.picture_returned, 1u);
    const std::vector<AccelCall> calls = kit.Calls("QueryRenderStatus");
    ASSERT_EQ(calls.size(), 4u);  // three answers E_PENDING, the fourth S_OK
    // The query that succeeds must name the same surface that the output record hands back.
    EXPECT_EQ(calls[3].args, (std::vector<uint64_t>{0xFFFFFFFFu, uint64_t(out.surface_index), 0}));
    // The handle goes first, while the kit, config and info it was given pointers to are still in
    // scope.
    hwdec::Delete(handle);
}

}  // namespace

namespace {

TEST(SliceParaIntake, FlushDropsThePictureStillOpen) {
    SliceParaHarness h;
    Start(h);
    // The P picture's first slice closes the IDR picture; without an End the P picture itself
    // stays open when the flush arrives.
    Pictures(h, {{0}, {0, 40}});
    EXPECT_EQ(hwdec::SetFlushing(h.handle, 1), 0);
    EXPECT_EQ(hwdec::SetFlushing(h.handle, 0), 0);  // returns once the workers are idle
    uint32_t shown = 0;
    for (;;) {
        HwDecodeRecord out = h.Out(true);
        if (!out.picture_returned) break;
        // Counts by the display flag and not by pictures returned, as the dropped picture may
        // still come out marked not to be shown.
        shown += out.result == 1;
        hwdec::EndOutputFrame(h.handle, uint32_t(out.surface_index));
    }
    EXPECT_EQ(shown, 1u);  // the IDR picture; the one open at the flush is not shown
}

}  // namespace
