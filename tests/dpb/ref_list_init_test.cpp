// Initial reference lists of P and B frames and fields, long-term pictures included,
// the inter-view reference and the field lists of MBAFF frames.
#include <gtest/gtest.h>

#include "decoder/slice_header.h"
#include "dpb_fixture.h"

namespace {

constexpr uint32_t kP = 0, kB = 1, kI = 2;

std::vector<int32_t> Pocs(const std::vector<PictureRecord*>& list) {
    std::vector<int32_t> v;
    for (PictureRecord* p : list) v.push_back(p ? p->poc : -999);
    return v;
}

TEST(FrameLists, PByPicNumAcrossTheWrapThenLongTerm) {
    DpbSetup s;
    s.num_ref_frames = 6;
    DpbFixture f(s);
    f.AddFrame(13, 0, 1, true);
    f.AddFrame(14, 2);
    f.AddFrame(15, 4);
    f.Frame(0, 6);
    f.BuildLists(kP);
    f.Decode();
    f.Mark({{3, PackMmco3Arg(2, 1)}});  // frame 13 (PicNum -3): long-term index 1
    f.AddFrame(1, 8);
    f.Frame(2, 10);
    f.BuildLists(kP);
    // Short-term 1, 0, 15 (PicNum -1), 14 (-2); then the long-term frame.
    EXPECT_EQ(Pocs(f.List(0)), (std::vector<int32_t>{8, 6, 4, 2, 0}));
    EXPECT_EQ(f.lists[0][2]->PicNum, -1);
    EXPECT_EQ(f.lists[0][4]->LongTermPicNum, 1);
    EXPECT_EQ(f.counts[1], 0);
    // I slices: picture numbers only.
    f.BuildLists(kI);
    EXPECT_EQ(f.counts[0], 0);
    EXPECT_EQ(f.lists[0][0], nullptr);
}

TEST(FrameLists, BSplitsAtTheCurrentPoc) {
    struct Case {
        const char* name;
        std::vector<int32_t> ref_pocs;  // short-term frames in decoding order
        int32_t poc;
        std::vector<int32_t> l0, l1;
    };
    const Case cases[] = {
        {"both sides", {0, 16, 8}, 4, {0, 8, 16}, {8, 16, 0}},
        {"equal POC left out", {0, 8, 4}, 4, {0, 8}, {8, 0}},
        {"only the same POC", {4}, 4, {}, {}},
        // Identical lists of two or more: list 1 starts with its second entry.
        {"all before", {0, 2}, 6, {2, 0}, {0, 2}},
        {"single entry is not swapped", {8}, 4, {8}, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpbFixture f;
        uint32_t fn = 0;
        for (int32_t poc : c.ref_pocs) {
            f.AddFrame(fn, poc, 1, fn == 0);
            ++fn;
        }
        f.Frame(fn, c.poc, 0);
        f.BuildLists(kB);
        EXPECT_EQ(Pocs(f.List(0)), c.l0);
        EXPECT_EQ(Pocs(f.List(1)), c.l1);
    }
}

TEST(FrameLists, BLongTermAfterShortTermInBothLists) {
    DpbFixture f;
    f.AddFrame(0, 0, 1, true);
    f.AddFrame(1, 16);
    f.Frame(2, 32);
    f.Decode();
    f.Mark({{4, 3}, {6, 2}});  // long-term index 2
    f.Frame(3, 48);
    f.BuildLists(kP);
    f.Decode();
    f.Mark({{3, PackMmco3Arg(2, 0)}});  // frame 0: index 0
    f.Frame(4, 8, 0);
    f.BuildLists(kB);
    // Short-term after POC 8 (none before), then long-term by index; the two lists come
    // out the same, so list 1 starts with its second entry.
    EXPECT_EQ(Pocs(f.List(0)), (std::vector<int32_t>{16, 48, 0, 32}));
    EXPECT_EQ(Pocs(f.List(1)), (std::vector<int32_t>{48, 16, 0, 32}));
}

// A frame picture of a field stream refers only to pairs whose two fields are both
// references.
TEST(FrameLists, FramesOfFieldStreamsNeedBothFields) {
    DpbFixture f(FieldSetup());
    PictureRecord* t0 = f.AddField(kTopField, 0, 0, false, 1, true);
    f.AddField(kBottomField, 0, 1, true);
    PictureRecord* t1 = f.AddField(kTopField, 1, 4, false);
    f.AddField(kBottomField, 1, 5, true);
    PictureRecord* lone = f.AddField(kTopField, 2, 8, false);  // its pair never completes
    f.Frame(3, 12);
    f.BuildLists(kP);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t1->frame_link, t0->frame_link}));
    t1->entry->ref_mask = kBottomFieldBit;  // one field unmarked
    f.BuildLists(kB);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t0->frame_link}));
    (void)lone;
}

// Fields of the ordered frames alternate by parity, the current parity first.
TEST(FieldLists, PFieldsAlternateParityFromFrameNumWrap) {
    DpbFixture f(FieldSetup());
    f.AddField(kTopField, 0, 0, false, 1, true);
    f.AddField(kBottomField, 0, 1, true);
    PictureRecord* t1 = f.AddField(kTopField, 1, 4, false);
    // The second field finds its first field first among the opposite parity.
    PictureRecord* b1 = f.Field(kBottomField, 1, 5, true);
    f.BuildLists(kP);
    DpbEntry* e0 = f.mgr()->entries[0][0];
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{e0->bottom_field, t1, e0->top_field}));
    EXPECT_EQ(e0->bottom_field->PicNum, 1);  // 2 x 0 + 1, same parity
    EXPECT_EQ(t1->PicNum, 2);                // 2 x 1, opposite parity
    f.Decode();
    f.Mark();
    // A top field of frame 2: same parity first.
    f.Field(kTopField, 2, 8, false);
    f.BuildLists(kP);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t1, b1, e0->top_field, e0->bottom_field}));
    // With one parity run out the rest of the other follows.
    b1->entry->ref_mask = kTopFieldBit;
    e0->ref_mask = kTopFieldBit;
    f.BuildLists(kP);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t1, e0->top_field}));
}

TEST(FieldLists, LongTermFieldsFollowWithFieldPicNums) {
    DpbFixture f(FieldSetup());
    PictureRecord* t0 = f.Field(kTopField, 0, 0, false, 1, true);
    f.ctx()->long_term_reference_flag = 1;
    f.Decode();
    f.mgr()->RefPicMarking(f.ctx());
    PictureRecord* b0 = f.Field(kBottomField, 0, 1, true);
    f.Decode();
    f.Mark({{6, 0}});
    PictureRecord* t1 = f.AddField(kTopField, 1, 4, false);
    PictureRecord* b1 = f.AddField(kBottomField, 1, 5, true);
    // A bottom field: the long-term pair's bottom field gets 2 x 0 + 1, its top 2 x 0.
    f.Field(kBottomField, 2, 9, false);
    f.BuildLists(kP);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{b1, t1, b0, t0}));
    EXPECT_EQ(b0->LongTermPicNum, 1);
    EXPECT_EQ(t0->LongTermPicNum, 0);
    f.Decode();
    f.Mark();
    // A B top field: long-term fields at the end of both lists, same parity first.
    f.Field(kTopField, 3, 2, false, 0);
    f.BuildLists(kB);
    EXPECT_EQ(t0->LongTermPicNum, 1);
    ASSERT_EQ(f.counts[0], 5);
    ASSERT_EQ(f.counts[1], 5);
    EXPECT_EQ(f.lists[0][0], t1);
    EXPECT_EQ(f.lists[1][0], b1);  // identical lists: the first two swapped
    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(f.lists[l][3], t0);
        EXPECT_EQ(f.lists[l][4], b0);
    }
}

TEST(FieldLists, BFieldsSplitFramesAtTheFieldPoc) {
    DpbFixture f(FieldSetup());
    PictureRecord* t0 = f.AddField(kTopField, 0, 0, false, 1, true);
    PictureRecord* b0 = f.AddField(kBottomField, 0, 1, true);
    PictureRecord* t1 = f.AddField(kTopField, 1, 16, false);
    PictureRecord* b1 = f.AddField(kBottomField, 1, 17, true);
    // A B bottom field of POC 9 between the two frames.
    PictureRecord* bt = f.Field(kBottomField, 2, 9, false, 0);
    f.BuildLists(kB);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{b0, t0, b1, t1}));
    EXPECT_EQ(f.List(1), (std::vector<PictureRecord*>{b1, t1, b0, t0}));
    EXPECT_EQ(bt->entry->ref_mask, 0u);
    f.Decode();
    f.Mark();
    // Its second field (POC 8) sees the same frames; the first field is not a reference.
    f.Field(kTopField, 2, 8, true, 0);
    f.BuildLists(kB);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t0, b0, t1, b1}));
    EXPECT_EQ(f.List(1), (std::vector<PictureRecord*>{t1, b1, t0, b0}));
}

TEST(FieldLists, IdenticalFieldListsSwap) {
    DpbFixture f(FieldSetup());
    PictureRecord* t0 = f.AddField(kTopField, 0, 0, false, 1, true);
    PictureRecord* b0 = f.AddField(kBottomField, 0, 1, true);
    f.Field(kTopField, 1, 4, false, 0);
    f.BuildLists(kB);
    EXPECT_EQ(f.List(0), (std::vector<PictureRecord*>{t0, b0}));
    EXPECT_EQ(f.List(1), (std::vector<PictureRecord*>{b0, t0}));
}

TEST(FrameLists, IdrKeepsItsPictureNumbers) {
    DpbFixture f;
    f.AddFrame(5, 0, 1, true);
    DpbEntry* e = f.mgr()->entries[0][0];
    e->frame->PicNum = 77;
    f.Frame(0, 0, 1, true);
    f.BuildLists(kI);
    EXPECT_EQ(e->frame->PicNum, 77);
    EXPECT_EQ(f.counts[0] + f.counts[1], 0);
}

// More candidates than any active length: 32 entries are kept, the positions after
// them up to 33 cleared, and nothing past the list buffer written.
TEST(FieldLists, CandidatesBeyondTheStorageAreDropped) {
    DpbSetup s = FieldSetup(16);
    s.log2_max_frame_num = 5;
    DpbFixture f(s);
    f.mgr()->num_ref_frames = 40;  // no window: 20 reference frames
    for (uint32_t fn = 0; fn < 20; ++fn) {
        f.AddField(kTopField, fn, int32_t(4 * fn), false, 1, fn == 0);
        f.AddField(kBottomField, fn, int32_t(4 * fn + 1), true);
    }
    ASSERT_EQ(f.mgr()->short_term_count[0], 20u);
    PictureRecord* sentinel = f.mgr()->entries[0][0]->frame;
    f.Field(kTopField, 20, 200, false);
    f.lists[0][40] = sentinel;
    f.lists[0][33] = sentinel;
    f.ctx()->slice_kind = int32_t(kP);
    f.mgr()->BuildInitialRefLists(f.ctx(), f.lists, f.counts, kP, kTopField);
    EXPECT_EQ(f.counts[0], 32);
    for (int k = 0; k < 32; ++k) EXPECT_NE(f.lists[0][k], nullptr);
    EXPECT_EQ(f.lists[0][0]->poc, 76);  // top field of frame 19
    EXPECT_EQ(f.lists[0][32], nullptr);
    EXPECT_EQ(f.lists[0][33], sentinel);
    EXPECT_EQ(f.lists[0][40], sentinel);
}

TEST(MbaffLists, EachFrameGivesTwoFieldsSameParityFirst) {
    DpbFixture f(FieldSetup());
    PictureRecord* a = f.AddFrame(0, 0, 1, true);
    PictureRecord* b = f.AddFrame(1, 4);
    DecoderThreadContext* w = f.worker();
    w->ref_lists[0][0] = b;
    w->ref_lists[0][1] = a;
    w->ref_list_counts[0] = 2;
    w->ref_lists[1][0] = a;
    w->ref_list_counts[1] = 1;
    w->ref_lists[3][5] = a;  // stale: cleared
    f.mgr()->BuildMbaffFieldLists(w);
    DpbEntry* ea = a->entry;
    DpbEntry* eb = b->entry;
    auto list = [&](int k) {
        return std::vector<PictureRecord*>(w->ref_lists[k], w->ref_lists[k] + w->ref_list_counts[k]);
    };
    EXPECT_EQ(list(2), (std::vector<PictureRecord*>{eb->top_field, eb->bottom_field,
                                                    ea->top_field, ea->bottom_field}));
    EXPECT_EQ(list(4), (std::vector<PictureRecord*>{eb->bottom_field, eb->top_field,
                                                    ea->bottom_field, ea->top_field}));
    EXPECT_EQ(list(3), (std::vector<PictureRecord*>{ea->top_field, ea->bottom_field}));
    EXPECT_EQ(list(5), (std::vector<PictureRecord*>{ea->bottom_field, ea->top_field}));
    EXPECT_EQ(w->ref_lists[3][5], nullptr);
    // Frame-only streams have no MBAFF frames: nothing changes.
    DpbFixture g;
    g.worker()->ref_list_counts[2] = 9;
    g.mgr()->BuildMbaffFieldLists(g.worker());
    EXPECT_EQ(g.worker()->ref_list_counts[2], 9);
}

TEST(InterViewLists, BaseViewPictureInsertedAtTheActiveLength) {
    DpbSetup s;
    s.two_views = true;
    DpbFixture f(s);
    f.dec().stream.num_anchor_refs_l0 = 1;
    f.dec().stream.num_non_anchor_refs_l1 = 1;
    PictureRecord* base = f.Frame(0, 0, 1, true);
    PicParams v1;
    v1.second_view = true;
    f.Start(v1);
    PictureRecord* filler = f.mgr()->entries[1][5]->frame;
    for (int k = 0; k < 3; ++k) f.lists[0][k] = filler;
    f.counts[0] = 3;
    f.counts[1] = 0;
    f.ctx()->slice_kind = int32_t(kP);
    f.ctx()->num_ref_idx_active[0] = 2;
    f.ctx()->anchor_pic_flag = 1;
    f.mgr()->InsertInterViewRef(f.ctx(), f.lists, f.counts);
    EXPECT_EQ(f.lists[0][2], base);
    EXPECT_EQ(f.counts[0], 4);
    EXPECT_EQ(f.counts[1], 0);
    // Not an anchor: the non-anchor counts decide (list 1 only in B slices).
    f.ctx()->anchor_pic_flag = 0;
    f.ctx()->slice_kind = int32_t(kB);
    f.ctx()->num_ref_idx_active[1] = 1;
    f.counts[0] = f.counts[1] = 0;
    f.mgr()->InsertInterViewRef(f.ctx(), f.lists, f.counts);
    EXPECT_EQ(f.counts[0], 0);
    EXPECT_EQ(f.counts[1], 1);
    EXPECT_EQ(f.lists[1][0], base);
}

}  // namespace
