// The slice-parallel decoder's whole slice header, reference lists and marking through
// the handle interface: the header refusals, a header far longer than the intake's
// first look, the marking operations whose values the records once cut, operation 5,
// and the frames a legal gap in frame_num infers.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"

namespace {

using Seen = CH264DXVASliceParaDecoder::SliceSeen;

struct Recorder {
    std::mutex lock;
    std::vector<Seen> slices;
    explicit Recorder(SliceParaHarness& h) {
        h.decoder().SetSliceObserver([this](const Seen& s) {
            std::lock_guard<std::mutex> g(lock);
            slices.push_back(s);
        });
    }
    // The references (frame_num, long-term index or -1, gap) at the start of the picture
    // with this DOC, field by field.
    std::vector<std::tuple<uint32_t, int32_t, uint32_t>> References(int32_t doc) {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::tuple<uint32_t, int32_t, uint32_t>> v;
        for (const Seen& s : slices)
            if (s.doc == doc && s.slice_number == 0)
                for (const auto& r : s.references)
                    if (r.structure == 1)
                        v.emplace_back(r.frame_num, r.long_term ? int32_t(r.long_term_frame_idx) : -1, r.non_existing);
        std::sort(v.begin(), v.end());
        return v;
    }
    const Seen* Slice(int32_t doc) {
        std::lock_guard<std::mutex> g(lock);
        for (const Seen& s : slices)
            if (s.doc == doc) return &s;
        return nullptr;
    }
};

SpsSyntax Sps(uint32_t log2_max_frame_num = 4, uint32_t refs = 2) {
    SpsSyntax s = FixtureSps(77);
    s.log2_max_frame_num_minus4 = log2_max_frame_num - 4;
    s.max_num_ref_frames = refs;
    return s;
}

void Start(SliceParaHarness& h, const SpsSyntax& sps, PpsSyntax pps = {}) {
    pps.entropy_coding_mode_flag = 0;
    h.FeedSps(sps);
    h.FeedPps(pps);
}

SliceSpec Picture(uint32_t frame_num, bool idr = false, uint32_t log2_max_frame_num = 4) {
    SliceSpec s;
    s.idr = idr;
    s.slice_type = idr ? 7 : 5;
    s.frame_num = frame_num;
    s.log2_max_frame_num = log2_max_frame_num;
    return s;
}

using Refs = std::vector<std::tuple<uint32_t, int32_t, uint32_t>>;

TEST(SliceParaMarking, HeaderRefusals) {
    struct Case {
        const char* name;
        SliceSpec p;  // the second picture (after an IDR picture)
        bool field;
        bool accepted;
    };
    auto with = [](auto f) {
        SliceSpec s = Picture(1);
        f(s);
        return s;
    };
    const Case cases[] = {
        {"16 references in a frame slice", with([](SliceSpec& s) { s.num_ref_idx_active[0] = 16; }), false, true},
        {"17 references in a frame slice", with([](SliceSpec& s) { s.num_ref_idx_active[0] = 17; }), false, false},
        {"32 references in a field slice", with([](SliceSpec& s) { s.num_ref_idx_active[0] = 32; }), true, true},
        {"33 references in a field slice", with([](SliceSpec& s) { s.num_ref_idx_active[0] = 33; }), true, false},
        {"weight denominator 7", with([](SliceSpec& s) { s.weights = true, s.luma_log2_weight_denom = 7; }), false,
         true},
        {"weight denominator 8", with([](SliceSpec& s) { s.weights = true, s.luma_log2_weight_denom = 8; }), false,
         false},
        {"31 marking operations", with([](SliceSpec& s) { s.mmco.assign(31, {2, 1000, 0}); }), false, true},
        {"33 marking operations", with([](SliceSpec& s) { s.mmco.assign(33, {2, 1000, 0}); }), false, false},
        {"marking operation 7", with([](SliceSpec& s) { s.mmco = {{7, 0, 0}}; }), false, false},
        {"33 list modifications", with([](SliceSpec& s) { s.modification[0].assign(33, {0, 0}); }), false, false},
        {"modification idc 6", with([](SliceSpec& s) { s.modification[0] = {{6, 0}}; }), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceParaHarness h;
        Recorder rec(h);
        SpsSyntax sps = Sps();
        if (c.field) {
            sps.frame_mbs_only_flag = 0;
            sps.pic_height_in_map_units_minus1 = 4;
        }
        PpsSyntax pps;
        pps.weighted_pred_flag = c.p.weights ? 1 : 0;
        Start(h, sps, pps);
        SliceSpec idr = Picture(0, true);
        SliceSpec p = c.p;
        if (c.field) idr.field = p.field = 0;
        h.Feed(SliceNal(idr));
        h.Feed(SliceNal(p));
        h.End();
        EXPECT_EQ(rec.Slice(4) != nullptr, c.accepted);
        if (c.accepted) { EXPECT_EQ(rec.Slice(4)->num_ref_idx_active[0], uint32_t(std::max(c.p.num_ref_idx_active[0], 1))); }
    }
}

TEST(SliceParaMarking, HeaderLongerThanTheFirstLookIsParsedWhole) {
    SliceParaHarness h;
    Recorder rec(h);
    PpsSyntax pps;
    pps.weighted_pred_flag = 1;
    Start(h, Sps(4, 4), pps);
    h.Feed(SliceNal(Picture(0, true)));
    // 16 weighted references and 31 marking operations: some 160 bytes of header, and
    // its last operation makes the picture's predecessor long-term.
    SliceSpec p = Picture(1);
    p.num_ref_idx_active[0] = 16;
    p.weights = true;
    p.mmco.assign(30, {2, 1000, 0});
    p.mmco.push_back({3, 0, 0});
    const std::vector<uint8_t> unit = SliceNal(p);
    EXPECT_GT(unit.size(), 150u + p.payload_bytes);
    h.Feed(unit);
    h.Feed(SliceNal(Picture(2)));
    h.End();
    EXPECT_EQ(rec.References(8), (Refs{{0, 0, 0}, {1, -1, 0}}));
}

TEST(SliceParaMarking, OperationsKeepTheirFullValues) {
    struct Case {
        const char* name;
        uint32_t log2_max_frame_num;
        std::vector<SliceSpec> pictures;  // after the IDR picture (frame_num 0)
        Refs refs;                        // at the start of the picture that follows
    };
    auto p = [](uint32_t fn, std::vector<SliceSpec::Mmco> ops, uint32_t log2 = 4) {
        SliceSpec s = Picture(fn, false, log2);
        s.mmco = std::move(ops);
        return s;
    };
    // clang-format off
    const Case cases[] = {
        {"operation 3 with difference_of_pic_nums_minus1 199", 8, {p(200, {{3, 199, 0}}, 8)}, {{0, 0, 0}, {200, -1, 0}}},
        {"operation 3 with difference 0", 4, {p(1, {{3, 0, 1}})}, {{0, 1, 0}, {1, -1, 0}}},
        {"operation 4 with 0 ends every long-term frame", 4, {p(1, {{3, 0, 0}}), p(2, {{4, 0, 0}})},
         {{1, -1, 0}, {2, -1, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceParaHarness h;
        Recorder rec(h);
        Start(h, Sps(c.log2_max_frame_num, 3));
        h.Feed(SliceNal(Picture(0, true, c.log2_max_frame_num)));
        for (const SliceSpec& s : c.pictures) h.Feed(SliceNal(s));
        const uint32_t next = (c.pictures.back().frame_num + 1) % (1u << c.log2_max_frame_num);
        h.Feed(SliceNal(Picture(next, false, c.log2_max_frame_num)));
        h.End();
        EXPECT_EQ(rec.References(int32_t(4 * (c.pictures.size() + 1))), c.refs);
    }
}

TEST(SliceParaMarking, Operation5MakesThePictureTheFirstOfItsOwnCount) {
    SliceParaHarness h(1, 8);
    Recorder rec(h);
    SpsSyntax sps = Sps();
    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    Start(h, sps);
    SliceSpec idr = Picture(0, true);
    idr.poc_lsb = 0;
    SliceSpec five = Picture(1);
    five.poc_lsb = 8;
    five.mmco = {{5, 0, 0}};
    SliceSpec next = Picture(1);  // frame_num 0 is the picture with operation 5
    next.poc_lsb = 4;
    for (const SliceSpec& s : {idr, five, next}) h.Feed(SliceNal(s));
    h.End();
    // The picture with operation 5 stays a reference as frame_num 0 with order count 0;
    // the next one counts on from it.
    ASSERT_NE(rec.Slice(8), nullptr);
    EXPECT_EQ(rec.Slice(8)->top_poc, 4);
    ASSERT_EQ(rec.Slice(8)->references.size(), 2u);
    EXPECT_EQ(rec.Slice(8)->references[0].frame_num, 0u);
    EXPECT_EQ(rec.Slice(8)->references[0].poc, 0);
    // Output: the IDR picture first, then the picture with operation 5, then the next.
    std::vector<int64_t> order;
    for (;;) {
        HwDecodeRecord out = h.Out(true);
        if (!out.picture_returned) break;
        order.push_back(out.surface_index);
        HwDec_EndOutputFrame(h.handle, uint32_t(out.surface_index));
    }
    const auto ended = h.Ended();
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(order, (std::vector<int64_t>{ended[0].surface, ended[1].surface, ended[2].surface}));
}

// Long slice control sends a short list at its active length, its last entry repeated;
// the other configurations send the list as built.
TEST(SliceParaMarking, ShortListsArePaddedForLongSliceControl) {
    for (uint32_t raw : {1u, 2u}) {
        SCOPED_TRACE(raw);
        SliceParaHarness h(raw, 8);
        Recorder rec(h);
        Start(h, Sps(4, 2));
        SliceSpec p2 = Picture(2);
        p2.num_ref_idx_active[0] = 4;
        for (const SliceSpec& s : {Picture(0, true), Picture(1), p2}) h.Feed(SliceNal(s));
        h.End();
        const Seen* s = rec.Slice(8);
        ASSERT_NE(s, nullptr);
        std::vector<uint32_t> built, sent;
        for (const auto& e : s->lists[0]) built.push_back(e.frame_num);
        for (const auto& e : s->sent[0]) sent.push_back(e.frame_num);
        EXPECT_EQ(built, (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(sent, raw == 1 ? (std::vector<uint32_t>{1, 0, 0, 0}) : built);
    }
}

TEST(SliceParaMarking, LegalGapInfersFramesWithoutSurfaces) {
    SliceParaHarness h(1, 8);
    Recorder rec(h);
    SpsSyntax sps = Sps(4, 4);
    sps.gaps_in_frame_num_value_allowed_flag = 1;
    Start(h, sps);
    for (uint32_t fn : {0u, 1u, 4u, 5u}) h.Feed(SliceNal(Picture(fn, fn == 0)));
    h.End();
    // frame_num 2 and 3 are inferred: references without a surface, in the window.
    EXPECT_EQ(rec.References(8), (Refs{{0, -1, 0}, {1, -1, 0}, {2, -1, 1}, {3, -1, 1}}));
    EXPECT_EQ(rec.References(12), (Refs{{1, -1, 0}, {2, -1, 1}, {3, -1, 1}, {4, -1, 0}}));
    // Nothing is dropped or hidden, and the inferred frames never come out.
    uint32_t shown = 0, returned = 0;
    for (;;) {
        HwDecodeRecord out = h.Out(true);
        if (!out.picture_returned) break;
        ++returned;
        shown += out.result == 1;
        HwDec_EndOutputFrame(h.handle, uint32_t(out.surface_index));
    }
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(shown, 4u);
    EXPECT_EQ(h.decoder().error_in_bitstream(), 0u);
}

}  // namespace
