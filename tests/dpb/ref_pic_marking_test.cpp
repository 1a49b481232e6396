// Reference marking: the sliding window, IDR pictures, every memory_management_control
// operation on frames and fields, and frame_num gaps.
#include <gtest/gtest.h>

#include "decoder/slice_header.h"
#include "dpb_fixture.h"

namespace {

using Nums = std::vector<uint32_t>;

TEST(SlidingWindow, FramesDropTheSmallestFrameNumWrap) {
    DpbSetup s;
    s.num_ref_frames = 2;
    DpbFixture f(s);
    f.AddFrame(0, 0, 1, true);
    f.AddFrame(1, 2);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{0, 1}));
    f.AddFrame(2, 4);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{1, 2}));
    // Non-reference pictures change nothing.
    f.AddFrame(3, 6, 0);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{1, 2}));
    // Across the frame_num wrap (MaxFrameNum 16) 15 is older than 0.
    DpbFixture w(s);
    w.AddFrame(14, 0, 1, true);
    w.AddFrame(15, 2);
    w.AddFrame(0, 4);
    EXPECT_EQ(w.ShortTermFrameNums(), (Nums{0, 15}));
    w.AddFrame(1, 6);
    EXPECT_EQ(w.ShortTermFrameNums(), (Nums{0, 1}));
}

TEST(SlidingWindow, LongTermReferencesFillTheWindow) {
    DpbSetup s;
    s.num_ref_frames = 2;
    DpbFixture f(s);
    f.AddFrame(0, 0, 1, true);
    f.Frame(1, 2);
    f.Decode();
    f.Mark({{3, PackMmco3Arg(0, 0)}});  // frame 0 becomes long-term index 0
    f.Frame(2, 4);
    f.Decode();
    f.Mark({{6, 1}});  // the current frame long-term index 1
    EXPECT_EQ(f.LongTermFrameNums(), (Nums{0, 2}));
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{1}));
    // Two long-term and one short-term with num_ref_frames 2: the window (which acts
    // only when the counts add up exactly) removes nothing.
    f.AddFrame(3, 6);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{1, 3}));
    EXPECT_EQ(f.LongTermFrameNums(), (Nums{0, 2}));
}

TEST(SlidingWindow, SecondFieldOfAReferenceFrameAddsItselfOnly) {
    DpbFixture f(FieldSetup(1));
    f.AddField(kTopField, 0, 0, false, 1, true);
    f.AddField(kBottomField, 0, 1, true);
    EXPECT_EQ(f.mgr()->entries[0][0]->ref_mask, kBothFields);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{0}));
    PictureRecord* top = f.AddField(kTopField, 1, 4, false);
    // The first field of the next frame pushes the whole first frame out...
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{1}));
    // ...and its second field keeps the new first field.
    f.AddField(kBottomField, 1, 5, true);
    EXPECT_EQ(top->entry->ref_mask, kBothFields);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{1}));
}

TEST(IdrMarking, PriorPicturesLoseReferencesAndComeOutFirst) {
    DpbFixture f;
    f.AddFrame(0, 0, 1, true);
    DpbEntry* a = f.AddFrame(1, 8)->entry;
    DpbEntry* b = f.AddFrame(2, 4)->entry;
    PictureRecord* idr = f.AddFrame(0, 2, 1, true);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{0}));
    EXPECT_EQ(idr->entry->output_poc, 2);
    // The waiting pictures keep their order among themselves, ahead of any new one.
    EXPECT_LT(b->output_poc, a->output_poc);
    EXPECT_LT(a->output_poc, -1000000);
    EXPECT_EQ(f.mgr()->max_long_term_frame_idx, -1);
}

TEST(IdrMarking, NoOutputOfPriorPicsEmptiesOnlyIdleEntries) {
    DpbFixture f;
    DpbEntry* first = f.AddFrame(0, 0, 1, true)->entry;
    DpbEntry* held = f.AddFrame(1, 2)->entry;
    held->output_state = kOutputHandedOut;
    DpbEntry* decoding = f.AddFrame(2, 4)->entry;
    f.SetDecoding(decoding, true);
    PictureRecord* idr = f.Frame(0, 0, 1, true);
    f.ctx()->no_output_of_prior_pics_flag = 1;
    f.ctx()->long_term_reference_flag = 1;
    f.Decode();
    f.mgr()->RefPicMarking(f.ctx());
    EXPECT_EQ(first->output_state, kOutputFree);
    EXPECT_EQ(first->used_mask, 0u);
    EXPECT_EQ(held->output_state, kOutputHandedOut);
    EXPECT_EQ(decoding->output_state, kOutputWaiting);
    EXPECT_EQ(decoding->frame->bSkipFrame, 1u);
    for (DpbEntry* e : {first, held, decoding}) EXPECT_EQ(e->ref_mask, 0u);
    // The IDR picture itself: long-term index 0, output normally.
    EXPECT_EQ(idr->entry->long_term_mask, kBothFields);
    EXPECT_EQ(idr->LongTermFrameIdx, 0u);
    EXPECT_EQ(f.mgr()->max_long_term_frame_idx, 0);
    EXPECT_EQ(idr->entry->output_state, kOutputWaiting);
    EXPECT_EQ(f.LongTermFrameNums(), (Nums{0}));
}

TEST(IdrMarking, DecodeOrderModeMarksEveryFrameAsIdr) {
    DpbFixture f;
    f.mgr()->SetModeFlag(1);
    f.AddFrame(0, 0, 1, true);
    // Stale IDR flags of the context do not apply to a picture that is not one.
    f.ctx()->no_output_of_prior_pics_flag = 1;
    DpbEntry* a = f.mgr()->entries[0][0];
    PictureRecord* p = f.Frame(1, 2);
    f.ctx()->no_output_of_prior_pics_flag = 1;
    f.Decode();
    f.mgr()->RefPicMarking(f.ctx());
    EXPECT_EQ(f.ctx()->idr_pic_flag, 1u);
    EXPECT_EQ(a->ref_mask, 0u);
    EXPECT_EQ(a->output_state, kOutputWaiting);
    EXPECT_EQ(p->entry->ref_mask, kBothFields);
    EXPECT_EQ(p->is_long_term, 0u);
}

// Every operation on frames: {op, arg} lists and the references left.
TEST(Mmco, FrameOperations) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> ops;
        Nums short_term, long_term;
        int32_t max_long_term_idx;
    };
    // Before the operations: frames 0..3 short-term, frame 1 long-term index 2 and frame
    // 2 long-term index 0 (through operation 3), current frame_num 4.
    const Case cases[] = {
        {"1: unmark frame 3", {{1, 0}}, {0, 4}, {1, 2}, 3},
        {"1: unmark frame 0", {{1, 3}}, {3, 4}, {1, 2}, 3},
        {"1: no such frame", {{1, 9}}, {0, 3, 4}, {1, 2}, 3},
        {"2: long-term pic num 2", {{2, 2}}, {0, 3, 4}, {2}, 3},
        {"3: frame 3 to index 0 (held by frame 2)", {{3, PackMmco3Arg(0, 0)}}, {0, 4}, {1, 3}, 3},
        {"4: max index 0", {{4, 1}}, {0, 3, 4}, {2}, 0},
        {"4: no long-term", {{4, 0}}, {0, 3, 4}, {}, -1},
        {"6: current to index 2", {{6, 2}}, {0, 3}, {2, 4}, 3},
        {"1 and 6", {{1, 3}, {6, 0}}, {3}, {1, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpbSetup s;
        s.num_ref_frames = 6;
        DpbFixture f(s);
        f.AddFrame(0, 0, 1, true);
        f.AddFrame(1, 2);
        f.AddFrame(2, 4);
        f.Frame(3, 6);
        f.Decode();
        f.Mark({{4, 4}, {3, PackMmco3Arg(1, 2)}, {3, PackMmco3Arg(0, 0)}});
        ASSERT_EQ(f.LongTermFrameNums(), (Nums{1, 2}));
        PictureRecord* cur = f.Frame(4, 8);
        f.BuildLists(0);
        f.Decode();
        f.Mark(c.ops);
        EXPECT_EQ(f.ShortTermFrameNums(), c.short_term);
        EXPECT_EQ(f.LongTermFrameNums(), c.long_term);
        EXPECT_EQ(f.mgr()->max_long_term_frame_idx, c.max_long_term_idx);
        for (uint32_t k = 0; k < f.mgr()->long_term_count[0]; ++k) {
            DpbEntry* e = f.mgr()->long_term_list[0][k];
            EXPECT_EQ(e->frame->is_long_term, 1u);
            EXPECT_EQ(e->frame->LongTermFrameIdx, e->LongTermFrameIdx);
        }
        EXPECT_EQ(cur->entry->marking_done, 1u);
    }
}

// Operation 5, then 6 in the same list: everything is dropped, the current picture
// becomes long-term and counts as frame_num 0 with its order counts rebased.
TEST(Mmco, Operation5ResetsThePictureAndMovesTheWaitingAhead) {
    DpbFixture f;
    f.AddFrame(0, 0, 1, true);
    DpbEntry* a = f.AddFrame(1, 4)->entry;
    PicParams s;
    s.frame_num = 2;
    s.top_poc = 10;
    s.bottom_poc = 9;  // bottom field first
    PictureRecord* cur = f.Start(s);
    f.Decode();
    f.Mark({{5, 0}, {6, 1}});
    EXPECT_EQ(f.ShortTermFrameNums(), Nums{});
    ASSERT_EQ(f.mgr()->long_term_count[0], 1u);
    EXPECT_EQ(f.mgr()->long_term_list[0][0], cur->entry);
    EXPECT_EQ(cur->LongTermFrameIdx, 1u);
    EXPECT_EQ(cur->frame_num, 0u);
    EXPECT_EQ(cur->PicNum, 0);
    EXPECT_EQ(cur->poc, 0);
    EXPECT_EQ(cur->entry->frame_num, 0u);
    // tempPicOrderCnt = 9: TopFieldOrderCnt 1, BottomFieldOrderCnt 0.
    EXPECT_EQ(cur->entry->top_poc, 1);
    EXPECT_EQ(cur->entry->bottom_poc, 0);
    EXPECT_EQ(f.ctx()->top_poc, 1);
    EXPECT_EQ(f.ctx()->bottom_poc, 0);
    EXPECT_EQ(f.ctx()->this_poc, 0);
    EXPECT_EQ(f.dec().prev_ref_had_mmco5, 1);
    EXPECT_EQ(cur->entry->output_poc, 0);
    // A picture after it with a negative order count still comes after those before.
    EXPECT_LT(a->output_poc, -1000000);
    EXPECT_EQ(f.mgr()->max_long_term_frame_idx, -1);
    f.AddFrame(1, -2, 0);
    EXPECT_EQ(f.dec().prev_ref_had_mmco5, 0);
}

// Field operations: {op, arg} applied by the bottom field of frame_num 3 after a
// complete field pair 0 (long-term index 0), pair 1 and pair 2, and the top field of
// frame 3 (all short-term but pair 0). Field picture numbers of the bottom field of
// frame_num 3: CurrPicNum 7; same-parity fields 2 x FrameNumWrap + 1.
TEST(Mmco, FieldOperations) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> ops;
        // ref_mask and long_term_mask of the entries of pairs 0, 1, 2, 3.
        uint32_t ref[4], lt[4];
    };
    // clang-format off
    const Case cases[] = {
        // picNumX = 7 - 1 - d: 6 is the top field of 3, 5 the bottom of 2, 4 the top of 2.
        {"1: top field of pair 2 only", {{1, 2}}, {3, 3, 2, 3}, {3, 0, 0, 0}},
        {"1: bottom field of pair 2", {{1, 1}}, {3, 3, 1, 3}, {3, 0, 0, 0}},
        {"1: first field of the current frame", {{1, 0}}, {3, 3, 3, 2}, {3, 0, 0, 0}},
        // LongTermPicNum of pair 0: top 2 x 0, bottom 2 x 0 + 1.
        {"2: bottom field of long-term pair 0", {{2, 1}}, {1, 3, 3, 3}, {1, 0, 0, 0}},
        {"2: top field of long-term pair 0", {{2, 0}}, {2, 3, 3, 3}, {2, 0, 0, 0}},
        // Index 0 is held by both fields of pair 0: both go.
        {"3: top of pair 2 to index 0", {{3, PackMmco3Arg(2, 0)}}, {0, 3, 3, 3}, {0, 0, 1, 0}},
        // The bottom field of the same frame joins the index its top field holds.
        {"3: index 0 to top then bottom of pair 2",
         {{3, PackMmco3Arg(2, 0)}, {3, PackMmco3Arg(1, 0)}}, {0, 3, 3, 3}, {0, 0, 3, 0}},
        // The current picture takes index 0 away from pair 0.
        {"6: current to index 0", {{6, 0}}, {0, 3, 3, 3}, {0, 0, 0, 2}},
        {"4: no long-term index", {{4, 0}}, {0, 3, 3, 3}, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpbFixture f(FieldSetup(8));
        DpbEntry* e[4];
        // Pair 0: an IDR first field marked long-term index 0, its second field joins it.
        e[0] = f.Field(kTopField, 0, 0, false, 1, true)->entry;
        f.ctx()->long_term_reference_flag = 1;
        f.Decode();
        f.mgr()->RefPicMarking(f.ctx());
        f.Field(kBottomField, 0, 1, true);
        f.Decode();
        f.Mark({{6, 0}});
        ASSERT_EQ(e[0]->long_term_mask, kBothFields);
        ASSERT_EQ(e[0]->frame->is_long_term, 1u);
        e[1] = f.AddField(kTopField, 1, 4, false)->entry;
        f.AddField(kBottomField, 1, 5, true);
        e[2] = f.AddField(kTopField, 2, 8, false)->entry;
        f.AddField(kBottomField, 2, 9, true);
        e[3] = f.AddField(kTopField, 3, 12, false)->entry;
        f.Field(kBottomField, 3, 13, true);
        f.BuildLists(0);
        f.Decode();
        f.Mark(c.ops);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(e[k]->ref_mask, c.ref[k]) << "pair " << k;
            EXPECT_EQ(e[k]->long_term_mask, c.lt[k]) << "pair " << k;
        }
    }
}

// Operation 3 on a field whose frame's other field holds the index keeps that field;
// a field of another frame holding it loses it.
TEST(Mmco, Operation3KeepsTheOtherFieldOfTheSameFrame) {
    DpbFixture f(FieldSetup(8));
    DpbEntry* p0 = f.AddField(kTopField, 0, 0, false, 1, true)->entry;
    f.AddField(kBottomField, 0, 1, true);
    DpbEntry* p1 = f.AddField(kTopField, 1, 4, false)->entry;
    f.AddField(kBottomField, 1, 5, true);
    // Top field of pair 1 (picNum 2 x 1 + 1 = 3 from the top field of frame 2, CurrPicNum
    // 5: d = 1) to index 1; then the bottom of pair 1 (picNum 2, d = 2) to index 1.
    f.Field(kTopField, 2, 8, false);
    f.BuildLists(0);
    f.Decode();
    f.Mark({{3, PackMmco3Arg(1, 1)}});
    EXPECT_EQ(p1->long_term_mask, kTopFieldBit);
    f.Field(kBottomField, 2, 9, true);
    f.BuildLists(0);
    f.Decode();
    // Bottom field CurrPicNum 5: the bottom field of pair 1 is same parity, 2 x 1 + 1 = 3.
    f.Mark({{3, PackMmco3Arg(1, 1)}});
    EXPECT_EQ(p1->long_term_mask, kBothFields);
    EXPECT_EQ(p1->ref_mask, kBothFields);
    EXPECT_EQ(p1->frame->is_long_term, 1u);
    // Index 1 for the bottom field of pair 0: pair 1, another frame, loses it.
    f.Field(kTopField, 3, 12, false);
    f.BuildLists(0);
    f.Decode();
    // Top field of frame 3: CurrPicNum 7; bottom of frame 0 is opposite parity: 2 x 0 = 0.
    f.Mark({{3, PackMmco3Arg(6, 1)}});
    EXPECT_EQ(p0->long_term_mask, kBottomFieldBit);
    EXPECT_EQ(p0->ref_mask, kBothFields);
    EXPECT_EQ(p1->long_term_mask, 0u);
    EXPECT_EQ(p1->ref_mask, 0u);
}

TEST(FrameNumGap, WithoutGapsAllowedOnlyTheLastPictureStays) {
    DpbFixture f;
    DpbEntry* a = f.AddFrame(0, 0, 1, true)->entry;
    DpbEntry* b = f.AddFrame(1, 4)->entry;
    DpbEntry* c = f.AddFrame(2, 2, 0)->entry;
    f.mgr()->ResetRefsOnGap(f.ctx());
    EXPECT_EQ(a->ref_mask, 0u);
    EXPECT_EQ(b->ref_mask, 0u);
    EXPECT_EQ(f.mgr()->short_term_count[0], 0u);
    // Every waiting picture, the last started one included, comes out before the next.
    for (DpbEntry* e : {a, b, c}) EXPECT_LT(e->output_poc, -1000000);
    EXPECT_LT(a->output_poc, c->output_poc);
    EXPECT_LT(c->output_poc, b->output_poc);
}

TEST(FrameNumGap, NonExistingFramesEnterTheSlidingWindow) {
    DpbSetup s;
    s.num_ref_frames = 3;
    DpbFixture f(s);
    f.AddFrame(0, 0, 1, true);
    DpbEntry* one = f.AddFrame(1, 2)->entry;
    const uint32_t waiting = f.mgr()->CountFramesNotOutput();
    // frame_num 5 follows 1: 2, 3 and 4 are inferred.
    f.dec().stream.doc_counter += 4;
    f.mgr()->FillFrameNumGap(f.ctx(), 1, 5);
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{2, 3, 4}));
    EXPECT_EQ(one->ref_mask, 0u);
    EXPECT_EQ(f.mgr()->CountFramesNotOutput(), waiting);  // none of them is output
    for (uint32_t k = 0; k < f.mgr()->short_term_count[0]; ++k) {
        DpbEntry* e = f.mgr()->short_term_list[0][k];
        EXPECT_EQ(e->non_existing, 1u);
        EXPECT_EQ(e->output_state, kOutputFree);
        EXPECT_GE(e->frame->decoded_mb_rows, kPictureComplete);
        EXPECT_LT(e->DOC, f.dec().stream.doc_counter);
    }
    // The picture after the gap lists them by picture number.
    PictureRecord* p = f.Frame(5, 10);
    f.BuildLists(0);
    ASSERT_EQ(f.counts[0], 3);
    EXPECT_EQ(f.lists[0][0]->frame_num, 4u);
    EXPECT_EQ(f.lists[0][2]->frame_num, 2u);
    f.Decode();
    f.Mark();
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{3, 4, 5}));
    // A long gap wraps frame_num and keeps only the last num_ref_frames of it.
    f.mgr()->FillFrameNumGap(f.ctx(), 5, 2);  // 6 .. 15, 0, 1
    EXPECT_EQ(f.ShortTermFrameNums(), (Nums{0, 1, 15}));
    EXPECT_EQ(p->entry->ref_mask, 0u);
}

}  // namespace
