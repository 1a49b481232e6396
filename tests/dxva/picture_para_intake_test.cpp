// The picture-parallel intake: how pictures are grouped for the three workers, which
// pictures the skip levels drop or ignore, the parameter-set rules of the class and the
// units it ignores.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "dxva/hwdec_api.h"
#include "dxva/picture_para_decoder.h"
#include "picture_para_fixture.h"
#include "platform/dxva2_config.h"
#include "slice_para_fixture.h"
#include "support/parameter_set_units.h"

namespace {

SpsSyntax Sps() {
    SpsSyntax s = FixtureSps(77);
    s.max_num_ref_frames = 2;
    s.pic_order_cnt_type = 0;
    s.log2_max_pic_order_cnt_lsb_minus4 = 2;
    return s;
}

void Start(PictureParaHarness& h, SpsSyntax sps = Sps(), PpsSyntax pps = {}) {
    pps.entropy_coding_mode_flag = 0;
    h.Feed(AnnexBSps(sps));
    h.Feed(AnnexBPps(pps));
}

// A picture by its letters: I (IDR), P reference, b non-reference B; one slice each of
// mbs macroblocks (every macroblock of the picture: the workers decode them), POC by
// position.
struct Pic {
    char kind;
    int32_t field = -1;
    int32_t mbs = -1;  // macroblocks its slice carries; -1 the picture's
};

void FeedPictures(PictureParaHarness& h, const std::vector<Pic>& pics, int32_t skip_level = 0, int32_t mbs = 99) {
    uint32_t frame_num = 0;
    int32_t poc = 0;
    for (size_t i = 0; i < pics.size(); ++i) {
        const Pic& p = pics[i];
        SliceSpec s;
        s.idr = p.kind == 'I';
        s.slice_type = p.kind == 'I' ? 7 : p.kind == 'P' ? 5
                                                         : 6;
        s.nal_ref_idc = p.kind == 'b' ? 0 : 2;
        // frame_num grows after each reference picture (a field pair counts once).
        const bool second_field = p.field == 1;
        if (i > 0 && !second_field && pics[i - 1].kind != 'b') ++frame_num;
        if (s.idr) frame_num = 0;
        s.frame_num = frame_num & 15;
        s.field = p.field;
        s.poc_lsb = poc & 63;
        s.macroblocks = p.mbs >= 0 ? p.mbs : mbs;
        poc += p.field >= 0 ? 1 : 2;
        h.Feed(SliceNal(s), skip_level);
    }
}

std::vector<std::vector<int32_t>> Groups(const std::vector<Completed>& c) {
    std::vector<std::vector<int32_t>> groups;
    uint32_t last = ~0u;
    for (const Completed& p : c) {
        if (p.slices == 0) continue;
        if (p.group != last) groups.emplace_back();
        last = p.group;
        groups.back().push_back(p.doc);
    }
    return groups;
}

TEST(PictureParaIntake, GroupsEndAtReferencePicturesAtThreeAndBeforeAnIdr) {
    struct Case {
        const char* name;
        std::vector<Pic> pictures;
        std::vector<std::vector<int32_t>> groups;  // DOCs
    };
    const Case cases[] = {
        {"reference pictures only: one picture per group", {{'I'}, {'P'}, {'P'}}, {{2}, {4}, {6}}},
        {"I b b P b b P", {{'I'}, {'b'}, {'b'}, {'P'}, {'b'}, {'b'}, {'P'}}, {{2}, {4, 6, 8}, {10, 12, 14}}},
        {"three non-reference pictures", {{'I'}, {'b'}, {'b'}, {'b'}, {'b'}}, {{2}, {4, 6, 8}, {10}}},
        {"an IDR picture after two queued", {{'I'}, {'b'}, {'b'}, {'I'}}, {{2}, {4, 6}, {8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureParaHarness h;
        Start(h);
        FeedPictures(h, c.pictures);
        h.End();
        EXPECT_EQ(Groups(h.completed), c.groups);
        EXPECT_EQ(h.Drain().size(), c.pictures.size());
    }
}

TEST(PictureParaIntake, SkipLevelsDropOrIgnorePictures) {
    struct Case {
        const char* name;
        int32_t skip_level;
        std::vector<int32_t> decoded;  // DOCs
        std::vector<int32_t> dropped;  // at the intake, with a surface
        uint32_t shown, returned;
    };
    // I b b b P b
    const Case cases[] = {
        {"everything", 0, {2, 4, 6, 8, 10, 12}, {}, 6, 6},
        {"every other non-reference picture", 1, {2, 6, 10}, {4, 8, 12}, 3, 6},
        {"every non-reference picture", 3, {2, 10}, {4, 6, 8, 12}, 2, 6},
        {"intra pictures only: the others get no surface", 5, {2}, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureParaHarness h;
        Start(h);
        FeedPictures(h, {{'I'}, {'b'}, {'b'}, {'b'}, {'P'}, {'b'}}, c.skip_level);
        h.End();
        std::vector<int32_t> decoded, dropped;
        for (const Completed& p : h.completed) (p.slices ? decoded : dropped).push_back(p.doc);
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(dropped, c.dropped);
        uint32_t drops = 0;
        for (uint32_t e : h.events) drops += e;  // event 1 with 1: a picture dropped
        EXPECT_EQ(drops, c.dropped.size());
        uint32_t shown = 0;
        EXPECT_EQ(h.Drain(&shown).size(), c.returned);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(PictureParaIntake, FieldPairsShareTheirSurface) {
    SpsSyntax sps = Sps();
    sps.frame_mbs_only_flag = 0;
    sps.pic_height_in_map_units_minus1 = 4;
    for (int32_t skip_level : {0, 3}) {
        SCOPED_TRACE(skip_level);
        PictureParaHarness h;
        Start(h, sps);
        // A reference field pair, then non-reference field pairs, decoded in one group
        // (level 0) or dropped (level 3): both fields on one surface either way.
        FeedPictures(h, {{'I', 0}, {'P', 1}, {'b', 0}, {'b', 1}, {'b', 0}, {'b', 1}}, skip_level, 55);
        h.End();
        ASSERT_EQ(h.completed.size(), 6u);
        for (size_t i = 0; i < 6; i += 2) {
            EXPECT_EQ(h.completed[i].doc + 1, h.completed[i + 1].doc);
            EXPECT_NE(h.completed[i].surface, ~0u);
            EXPECT_EQ(h.completed[i].surface, h.completed[i + 1].surface);
        }
        uint32_t shown = 0;
        EXPECT_EQ(h.Drain(&shown).size(), 3u);
        EXPECT_EQ(shown, skip_level == 0 ? 3u : 1u);
    }
}

TEST(PictureParaIntake, ParameterSetRules) {
    for (const SpsCase& c : SpsStoringCases(Sps())) {
        SCOPED_TRACE(c.name);
        PictureParaHarness h;
        h.Feed(AnnexBSps(c.sps));
        bool any = false;
        for (uint32_t i = 0; i < kMaxSpsCount; ++i) any |= h.decoder().sps(i).valid != 0;
        EXPECT_EQ(any, c.stored);
    }
    // A PPS with id 200 naming a stored SPS serves its slices; one naming SPS 32 is refused.
    PictureParaHarness h;
    PpsSyntax p;
    p.pic_parameter_set_id = 200;
    Start(h, Sps(), p);
    p.pic_parameter_set_id = 3;
    p.seq_parameter_set_id = 32;
    h.Feed(AnnexBPps(p));
    EXPECT_EQ(h.decoder().pps(3).valid, 0u);
    SliceSpec s;
    s.idr = true;
    s.pps_id = 200;
    s.poc_lsb = 0;
    h.Feed(SliceNal(s));
    h.End();
    EXPECT_EQ(Groups(h.completed), (std::vector<std::vector<int32_t>>{{2}}));
}

TEST(PictureParaIntake, ResentPpsChangingOnlyItsTailIsTakenAfterTheQueuedPictures) {
    PictureParaHarness h;
    PpsSyntax pps;
    pps.entropy_coding_mode_flag = 0;
    Start(h, Sps(), pps);
    FeedPictures(h, {{'I'}, {'b'}, {'b'}});
    h.Feed(AnnexBPps(pps));  // identical: nothing waits
    EXPECT_EQ(Groups(h.completed), (std::vector<std::vector<int32_t>>{{2}}));
    pps.write_tail = true;
    pps.transform_8x8_mode_flag = 1;
    h.Feed(AnnexBPps(pps));  // another transform mode: the queued pictures go first
    EXPECT_EQ(Groups(h.completed), (std::vector<std::vector<int32_t>>{{2}, {4, 6}}));
    EXPECT_EQ(h.decoder().pps(0).transform_8x8_mode_flag, 1u);
}

TEST(PictureParaIntake, UnitsThatChangeNothing) {
    PictureParaHarness h;
    Start(h);
    const std::vector<std::vector<uint8_t>> units = {
        {0, 0, 1, 0x65, 0x88},                    // fewer than 6 bytes
        {0, 0, 1, 0xE5, 0x88, 0x84, 0x21, 0xA0},  // forbidden_zero_bit set
        {0, 0, 1, 0x42, 0x88, 0x84, 0x21, 0xA0},  // data partition A
        {0, 0, 1, 0x06, 0x05, 0x01, 0xFF, 0x80},  // SEI
        {0, 0, 1, 0x09, 0x10, 0x00, 0x00, 0x80},  // access unit delimiter
        {0, 0, 1, 0x74, 0x88, 0x84, 0x21, 0xA0},  // nal_unit_type 20 (no second view here)
    };
    for (const auto& u : units) h.Feed(u);
    h.End();
    EXPECT_TRUE(h.completed.empty());
    // A redundant slice and slices in any order: one picture each.
    PpsSyntax pps;
    pps.redundant_pic_cnt_present_flag = 1;
    PictureParaHarness g;
    Start(g, Sps(), pps);
    for (uint32_t first_mb : {50u, 0u, 20u}) {
        SliceSpec s;
        s.idr = true;
        s.first_mb = first_mb;
        s.poc_lsb = 0;
        s.redundant_pic_cnt = 0;
        g.Feed(SliceNal(s));
        s.redundant_pic_cnt = 1;
        g.Feed(SliceNal(s));
    }
    g.End();
    ASSERT_EQ(g.completed.size(), 1u);
    EXPECT_EQ(g.completed[0].slices, 3u);
}

// A picture whose slices leave macroblocks undecoded is not shown; when it is a
// reference picture or shares its group with one, the pictures after it are not shown
// either, up to and including the first whose first slice is an I slice: the second
// such picture is shown again.
TEST(PictureParaIntake, PicturesMissingMacroblocksAreHiddenWithTheirGroupsReference) {
    struct Case {
        const char* name;
        std::vector<Pic> pictures;    // * : 50 of the 99 macroblocks
        std::vector<uint32_t> shown;  // per picture in output order: 1 shown, 2 not
    };
    const Case cases[] = {
        {"complete pictures", {{'I'}, {'b'}, {'b'}, {'P'}}, {1, 1, 1, 1}},
        {"a non-reference group", {{'I'}, {'b', -1, 50}, {'b'}}, {1, 2, 1}},
        {"in a group with a reference picture",
         {{'I'}, {'b', -1, 50}, {'b'}, {'P'}, {'I'}, {'P'}, {'I'}, {'P'}},
         {1, 2, 1, 2, 2, 2, 1, 1}},
        {"a reference picture", {{'I'}, {'P', -1, 50}, {'P'}, {'I'}, {'P'}, {'I'}}, {1, 2, 2, 2, 2, 1}},
        {"an intra reference picture", {{'I'}, {'I', -1, 50}, {'P'}, {'I'}, {'P'}}, {1, 2, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureParaHarness h;
        Start(h);
        FeedPictures(h, c.pictures);
        h.End();
        EXPECT_EQ(h.Drain(), c.shown);
    }
}

// A reference picture with memory_management_control_operation 5 ends its group; the
// next picture's order count is derived once that group is marked, from the lowered
// counts (0 for a frame): pic_order_cnt_lsb 2 after 40 is 2, not 66 (a wrap of 64).
TEST(PictureParaIntake, AfterAnOperation5TheNextPictureCountsFromTheLoweredCounts) {
    PictureParaHarness h;
    Start(h);
    const struct {
        bool idr;
        uint32_t frame_num, poc_lsb;
        bool mmco5;
    } pictures[] = {
        {true, 0, 0, false}, {false, 1, 20, false}, {false, 2, 40, true}, {false, 1, 2, false}, {false, 2, 6, false}};
    for (const auto& p : pictures) {
        SliceSpec s;
        s.idr = p.idr;
        s.slice_type = p.idr ? 7 : 5;
        s.frame_num = p.frame_num;
        s.poc_lsb = int32_t(p.poc_lsb);
        if (p.mmco5) s.mmco = {{5, 0, 0}};
        s.macroblocks = 99;
        h.Feed(SliceNal(s));
    }
    h.End();
    std::lock_guard<std::mutex> g(h.lock);
    std::vector<int32_t> pocs;
    for (const Completed& c : h.completed) pocs.push_back(c.poc);
    EXPECT_EQ(pocs, (std::vector<int32_t>{0, 20, 40, 2, 6}));
}

TEST(PictureParaIntake, EndOfStreamInDxva2CompletesTheQueuedPictures) {
    PictureParaHarness h;
    Start(h);
    FeedPictures(h, {{'I'}, {'b'}, {'b'}});
    EXPECT_EQ(h.completed.size(), 1u);
    h.End();
    EXPECT_EQ(h.completed.size(), 3u);
    EXPECT_EQ(h.Drain().size(), 3u);
}

}  // namespace

namespace {

// A picture takes any number of slices: one per macroblock row of 1080p, a size-capped
// count, one per macroblock; every one is queued for the worker, whose headers all
// parse (the pictures are shown).
TEST(PictureParaIntake, PicturesOfManySlicesKeepEverySlice) {
    for (uint32_t slices : {68u, 405u, 8160u}) {
        SCOPED_TRACE(slices);
        PictureParaHarness h(8);
        SpsSyntax sps = Sps();
        sps.pic_width_in_mbs_minus1 = 119;
        sps.pic_height_in_map_units_minus1 = 67;
        Start(h, sps);
        const uint32_t mbs = 120 * 68;
        for (uint32_t p = 0; p < 2; ++p) {
            for (uint32_t i = 0; i < slices; ++i) {
                SliceSpec s;
                s.first_mb = uint32_t(uint64_t(i) * mbs / slices);
                s.macroblocks = int32_t(uint64_t(i + 1) * mbs / slices - s.first_mb);
                s.idr = p == 0;
                s.frame_num = p;
                s.slice_type = p == 0 ? 7 : 5;
                s.poc_lsb = 2 * p;
                h.Feed(SliceNal(s));
            }
        }
        h.End();
        EXPECT_EQ(h.Drain(), (std::vector<uint32_t>{1, 1}));
        std::lock_guard<std::mutex> g(h.lock);
        ASSERT_EQ(h.completed.size(), 2u);
        for (const Completed& c : h.completed) EXPECT_EQ(c.slices, slices);
    }
}

}  // namespace
