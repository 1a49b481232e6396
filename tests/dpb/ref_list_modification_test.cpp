// Reference list modification and bringing lists to their active length.
#include <gtest/gtest.h>

#include "decoder/slice_header.h"
#include "dpb_fixture.h"

namespace {

constexpr uint32_t kP = 0, kB = 1;

struct Ops {
    uint32_t idc[2][kRefPicOpsPerList];
    uint32_t args[2][kRefPicOpsPerList];
    Ops(std::vector<std::pair<uint32_t, uint32_t>> l0 = {},
        std::vector<std::pair<uint32_t, uint32_t>> l1 = {}) {
        for (int l = 0; l < 2; ++l) {
            const auto& ops = l ? l1 : l0;
            for (uint32_t i = 0; i < kRefPicOpsPerList; ++i) {
                idc[l][i] = i < ops.size() ? ops[i].first : 3;
                args[l][i] = i < ops.size() ? ops[i].second : 0;
            }
        }
    }
};

int32_t Apply(DpbFixture& f, uint32_t kind, const Ops& ops) {
    return f.mgr()->ApplyRefPicListModification(f.ctx(), f.lists, f.counts, kind, ops.idc,
                                                ops.args);
}

std::vector<uint32_t> FrameNums(const std::vector<PictureRecord*>& list) {
    std::vector<uint32_t> v;
    for (PictureRecord* p : list) v.push_back(p ? p->frame_num : 999);
    return v;
}

// Frames 8..14 and 15 (MaxFrameNum 16, short-term) before the current frame_num 5
// after a wrap: 15 ... 0 ... 4 are PicNum -1 ... 4; frame 14 is PicNum -2.
TEST(ListModification, FramePictureNumbers) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> ops;
        std::vector<uint32_t> l0;
    };
    // Initial list by PicNum: 4 3 2 1 0 15 14 13; active 4.
    const Case cases[] = {
        {"no operations", {}, {4, 3, 2, 1, 0, 15, 14, 13}},
        // 5 + 16 - 6 - 1 = 14 > 5: picNum 14 - 16 = -2, frame 14.
        {"subtract across the wrap", {{0, 6}}, {14, 4, 3, 2}},
        {"moved forward from further back", {{0, 3}}, {1, 4, 3, 2}},
        {"subtract then add", {{0, 1}, {1, 0}}, {3, 4, 2, 1}},
        // 5 + 16 - 9 - 1 = 11: picNum -5, no such frame.
        {"an unknown picture is skipped", {{0, 9}}, {4, 3, 2, 1}},
        // From picNumPred 11: 11 + 3 + 1 = 15, picNum -1: frame 15 at position 0.
        {"the next operation fills the same position", {{0, 9}, {1, 3}}, {15, 4, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpbSetup s;
        s.num_ref_frames = 8;
        DpbFixture f(s);
        f.AddFrame(13, 0, 1, true);
        for (uint32_t fn : {14u, 15u, 0u, 1u, 2u, 3u, 4u}) f.AddFrame(fn, int32_t(2 * fn + 40));
        f.Frame(5, 100);
        f.BuildLists(kP, 4);
        int32_t r = Apply(f, kP, Ops(c.ops));
        EXPECT_EQ(r, 0);
        std::vector<uint32_t> got = FrameNums(f.List(0));
        if (c.ops.empty()) {
            EXPECT_EQ(got, c.l0);
            EXPECT_EQ(f.counts[0], 8);  // no modification: the count stays
        } else {
            EXPECT_EQ(f.counts[0], 4);
            EXPECT_EQ(got, c.l0);
        }
    }
}

TEST(ListModification, FieldPictureNumbers) {
    DpbSetup s;
    s.frames_only = false;
    DpbFixture f(s);
    // Pair of frame_num 4, then frame 3 (after a wrap): the bottom field of frame 3 has
    // CurrPicNum 7, MaxPicNum 32.
    PictureRecord* t4 = f.AddField(kTopField, 4, 0, false, 1, true);
    PictureRecord* b4 = f.AddField(kBottomField, 4, 1, true);
    PictureRecord* t3 = f.AddField(kTopField, 3, 4, false);
    f.Field(kBottomField, 3, 5, true);
    f.BuildLists(kP, 3);
    ASSERT_EQ(f.List(0), (std::vector<PictureRecord*>{b4, t3, t4}));
    EXPECT_EQ(t4->PicNum, -24);
    // idc 1, argument 0: picNumNoWrap 8 > 7, picNum 8 - 32 = -24: the top field of 4.
    EXPECT_EQ(Apply(f, kP, Ops({{1, 0}})), 0);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t4, b4, t3}));
    // idc 0, argument 0: picNum 6, the top field of frame 3.
    f.BuildLists(kP, 3);
    EXPECT_EQ(Apply(f, kP, Ops({{0, 0}})), 0);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t3, b4, t4}));
}

TEST(ListModification, LongTermPictureNumbers) {
    DpbFixture f;
    f.AddFrame(0, 0, 1, true);
    f.Frame(1, 2);
    f.Decode();
    f.Mark({{4, 2}, {6, 1}});  // frame 1 long-term index 1
    f.AddFrame(2, 4);
    f.Frame(3, 6);
    f.BuildLists(kP, 3);
    ASSERT_EQ(FrameNums(f.List(0)), (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_EQ(Apply(f, kP, Ops({{2, 1}, {0, 2}})), 0);
    EXPECT_EQ(FrameNums(f.List(0)), (std::vector<uint32_t>{1, 0, 2}));
    // A long-term number that no picture has is skipped.
    f.BuildLists(kP, 3);
    EXPECT_EQ(Apply(f, kP, Ops({{2, 5}})), 0);
    EXPECT_EQ(FrameNums(f.List(0)), (std::vector<uint32_t>{2, 0, 1}));
}

// Lists shorter than the active length: positions past them repeat the last entry.
TEST(ListModification, ShortListsArePadded) {
    struct Case {
        const char* name;
        bool field;
        std::vector<std::pair<uint32_t, uint32_t>> ops;
        int32_t count;
    };
    const Case cases[] = {
        {"frame, no operations: the count stays", false, {}, 1},
        {"frame with operations: the active length", false, {{0, 0}}, 3},
        // A second field may have fewer fields to refer to than num_ref_idx_active:
        // the list is complete, not broken.
        {"second field, no operations", true, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpbSetup s;
        s.frames_only = !c.field;
        DpbFixture f(s);
        PictureRecord* ref;
        if (c.field) {
            ref = f.AddField(kTopField, 0, 0, false, 1, true);
            f.Field(kBottomField, 0, 1, true);
        } else {
            ref = f.AddFrame(0, 0, 1, true);
            f.Frame(1, 2);
        }
        f.BuildLists(kP, 3);
        ASSERT_EQ(f.counts[0], 1);
        EXPECT_EQ(Apply(f, kP, Ops(c.ops)), 0);
        EXPECT_EQ(f.counts[0], c.count);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f.lists[0][k], ref) << k;
    }
}

TEST(ListModification, UnusableLists) {
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t active0, active1;
        std::vector<std::pair<uint32_t, uint32_t>> l0, l1;
        bool empty;
    };
    const Case cases[] = {
        {"idc above 6", kP, 2, 1, {{7, 0}}, {}, false},
        {"active length above 32", kP, 33, 1, {}, {}, false},
        {"list 1 active length above 32", kB, 2, 33, {}, {}, false},
        {"empty list", kP, 2, 1, {}, {}, true},
        {"empty list after operations that find nothing", kP, 2, 1, {{0, 9}}, {}, true},
        // A long-term insertion into a list with empty positions.
        {"long-term into an empty list", kP, 2, 1, {{2, 0}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpbFixture f;
        f.Frame(0, 0, 1, true);  // an IDR picture kept as long-term index 0
        f.ctx()->long_term_reference_flag = 1;
        f.Decode();
        f.mgr()->RefPicMarking(f.ctx());
        if (!c.empty) f.AddFrame(1, 2);
        f.Frame(2, 4, 0);
        f.BuildLists(c.kind, c.active0, c.active1);
        if (c.empty) {
            f.counts[0] = f.counts[1] = 0;
            f.lists[0][0] = f.lists[1][0] = nullptr;
        }
        EXPECT_EQ(Apply(f, c.kind, Ops(c.l0, c.l1)), -1);
        // Never a write past the active length + 1.
        for (int k = 34; k < kRefListCapacity; ++k) EXPECT_EQ(f.lists[0][k], nullptr);
    }
    // I slices have no lists.
    DpbFixture f;
    f.Frame(0, 0, 1, true);
    EXPECT_EQ(Apply(f, 2, Ops({{7, 0}})), 0);
}

TEST(ListModification, OperationsBeyondTheActiveLengthStayInside) {
    DpbSetup s;
    s.num_ref_frames = 8;
    DpbFixture f(s);
    f.AddFrame(0, 0, 1, true);
    for (uint32_t fn = 1; fn < 6; ++fn) f.AddFrame(fn, int32_t(2 * fn));
    f.Frame(6, 20);
    f.BuildLists(kP, 2);
    // A reference that the steps of a list of two never move (the built list has it at 5).
    PictureRecord* sentinel = f.lists[0][5];
    f.lists[0][3] = sentinel;
    // Five insertions into a list of two: each picture in turn at the front.
    EXPECT_EQ(Apply(f, kP, Ops({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}})), 0);
    EXPECT_EQ(f.counts[0], 2);
    EXPECT_EQ(FrameNums(f.List(0)), (std::vector<uint32_t>{5, 4}));
    EXPECT_EQ(f.lists[0][3], sentinel);
}

TEST(ListModification, BothListsOfBSlices) {
    DpbFixture f;
    f.AddFrame(0, 0, 1, true);
    f.AddFrame(1, 16);
    f.AddFrame(2, 8);
    f.Frame(3, 4, 0);
    f.BuildLists(kB, 2, 2);
    // l0: 0 8 16, l1: 8 16 0.
    EXPECT_EQ(Apply(f, kB, Ops({{0, 0}}, {{0, 2}})), 0);
    EXPECT_EQ(FrameNums(f.List(0)), (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(FrameNums(f.List(1)), (std::vector<uint32_t>{0, 2}));
}

// Second view, idc 4: the base view's picture goes first and its copy from the
// inter-view insertion leaves the list.
TEST(ListModification, InterViewOperation) {
    DpbSetup s;
    s.two_views = true;
    DpbFixture f(s);
    f.dec().stream.num_non_anchor_refs_l0 = 1;
    f.Frame(0, 0, 1, true);
    f.Decode();
    f.Mark();
    PicParams v;
    v.second_view = true;
    v.idr = true;
    f.Start(v);
    f.Decode();
    f.Mark();
    PictureRecord* base = f.Frame(1, 4);
    f.Decode();
    f.Mark();
    v.idr = false;
    v.frame_num = 1;
    v.top_poc = v.bottom_poc = 4;
    PictureRecord* cur = f.Start(v);
    f.BuildLists(kP, 2);
    ASSERT_EQ(f.counts[0], 1);
    PictureRecord* view1_ref = f.lists[0][0];
    EXPECT_EQ(view1_ref->entry->view, 1u);
    f.mgr()->InsertInterViewRef(f.ctx(), f.lists, f.counts);
    ASSERT_EQ(f.counts[0], 2);
    EXPECT_EQ(f.lists[0][1], base);
    EXPECT_EQ(Apply(f, kP, Ops({{4, 0}})), 0);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{base, view1_ref}));
    // In the base view the inter-view operations do nothing.
    (void)cur;
}

}  // namespace
