// Output order with each decode mode, the guards against late and stale pictures,
// decode-order output, two views, and the description handed to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dpb_fixture.h"

namespace {

// num_ref_frames 4 and a DPB of 5 frames (128x144 at level 1).
DpbSetup FiveFrameDpb(uint32_t decode_mode) {
    DpbSetup s;
    s.level_idc = 10;
    s.width_mbs = 8;
    s.height_map_units = 9;
    s.num_ref_frames = 4;
    s.decode_mode = decode_mode;
    return s;
}

TEST(OutputOrder, ThresholdByDecodeMode) {
    struct Case {
        uint32_t decode_mode;
        bool wait;
        uint32_t first_out_after;  // complete pictures waiting when the first goes out
    };
    const Case cases[] = {
        {0, true, 7},  // min(4 + 3, 5 + 6)
        {1, true, 3},
        {2, true, 1},
        {0, false, 1},  // draining: any waiting picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.decode_mode << " wait " << c.wait);
        DpbFixture f(FiveFrameDpb(c.decode_mode));
        ASSERT_EQ(f.mgr()->GetDpbSizeFromLevel(), 5u);
        for (uint32_t n = 1; n <= 8; ++n) {
            f.AddFrame(n - 1, int32_t(2 * n), 1, n == 1);
            uint32_t got = f.Output(c.wait);
            EXPECT_EQ(got, n >= c.first_out_after ? 1u : 0u) << n;
            if (got) {
                EXPECT_EQ(f.out.result, 1u);
                f.mgr()->MarkOutputDone(f.out.dpb_index);
                EXPECT_EQ(f.mgr()->CountFramesWaitingOutput(), c.first_out_after - 1);
            }
        }
    }
}

TEST(OutputOrder, PocOrderWaitsForMarking) {
    DpbFixture f;
    f.AddFrame(0, 4, 1, true);
    f.AddFrame(1, 0, 0);
    PictureRecord* late = f.Frame(2, -2, 0);
    f.Decode();  // complete, not yet marked
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), f.mgr()->entries[0][1]));
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.dpb_index, 0);
    EXPECT_EQ(f.Output(false), 0u);
    f.Mark();
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), late->entry));
}

// While the stream goes on (output requests with their threshold, which the pictures
// added here pass).
TEST(OutputOrder, LatePictureHoldsTheOutputOnlySoLong) {
    DpbSetup s;
    s.frames_only = false;
    s.num_ref_frames = 1;
    DpbFixture f(s);
    // A first field whose second field never comes, with the smallest output POC.
    PictureRecord* lone = f.AddField(kTopField, 0, 0, false, 1, true);
    DpbEntry* e = lone->entry;
    uint32_t fn = 1;
    auto add_until_doc = [&](int32_t doc) {
        while (f.dec().stream.doc_counter + 4 <= doc) {
            f.AddFrame(fn, int32_t(2 * fn));
            ++fn;
        }
    };
    add_until_doc(56);
    EXPECT_EQ(f.Output(true), 0u);  // held back
    EXPECT_EQ(e->frame->bSkipFrame, 0u);
    add_until_doc(60);
    EXPECT_EQ(f.Output(true), 0u);  // 60 - 0 > 56: shown as skipped from now on
    EXPECT_EQ(e->frame->bSkipFrame, 1u);
    ASSERT_EQ(f.Output(true), 1u);  // the others pass it
    EXPECT_NE(f.out.dpb_index, EntryIndex(f.mgr(), e));
    EXPECT_EQ(e->used_mask, kTopFieldBit);
    // More than 400 behind it is forced complete, unless a worker still decodes it.
    e->frame->bSkipFrame = 0;
    e->DOC = f.dec().stream.doc_counter - 401;
    f.SetDecoding(e, true);
    EXPECT_EQ(f.Output(true), 0u);
    EXPECT_EQ(e->used_mask, kTopFieldBit);
    f.SetDecoding(e, false);
    e->frame->bSkipFrame = 0;
    EXPECT_EQ(f.Output(true), 0u);
    EXPECT_EQ(e->used_mask, kBothFields);
    // Then it is output (as skipped) in its turn.
    ASSERT_EQ(f.Output(true), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), e));
    EXPECT_EQ(f.out.result, 2u);
}

// At the end of the stream (a drain) nothing can complete a picture that lacks a part:
// it is given up at once and goes out as skipped in its turn, and every later picture
// follows it, however few pictures came after it.
TEST(OutputOrder, DrainGivesUpAPictureThatLacksAPart) {
    DpbFixture f(FieldSetup(1));
    PictureRecord* lone = f.AddField(kTopField, 0, 0, false, 1, true);
    for (uint32_t fn = 1; fn <= 3; ++fn) f.AddFrame(fn, int32_t(2 * fn));
    std::vector<int32_t> order;
    std::vector<uint32_t> results;
    while (f.Output(false) == 1u) {
        const DpbEntry* e = f.mgr()->entries[0][f.out.dpb_index];
        order.push_back(e == lone->entry ? -1 : e->poc);
        results.push_back(f.out.result);
        f.mgr()->MarkOutputDone(f.out.dpb_index);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{-1, 2, 4, 6}));
    EXPECT_EQ(results, (std::vector<uint32_t>{2, 1, 1, 1}));
}

// A field given up or hidden counts its pair as decoded while a worker may still be
// writing the other field: the picture waits for that worker, in either output order.
TEST(OutputOrder, PictureStillBeingDecodedIsNotHandedOut) {
    for (uint32_t decode_order : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "decode order " << decode_order);
        DpbSetup s;
        s.frames_only = false;
        DpbFixture f(s);
        f.mgr()->SetModeFlag(decode_order);
        DpbEntry* e = f.AddField(kTopField, 0, 0, false, 1, true)->entry;
        e->used_mask = kBothFields;  // the first field hidden, the second one queued
        f.SetDecoding(e, true);
        EXPECT_EQ(f.Output(false), 0u);
        EXPECT_EQ(e->output_state, kOutputWaiting);
        f.SetDecoding(e, false);
        ASSERT_EQ(f.Output(false), 1u);
        EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), e));
    }
}

// A complete picture that comes earlier in output order holds the output back while
// its worker still holds its queue slot, and (when the host asks for a picture) until it
// is marked: the order never depends on how far the workers have got. A picture given
// up before its marking holds nothing back.
TEST(OutputOrder, CompletePictureNotYetFinishedHoldsTheOutput) {
    enum class Pending { kSlotHeld,
                         kNotMarked,
                         kGivenUp };
    for (Pending pending : {Pending::kSlotHeld, Pending::kNotMarked, Pending::kGivenUp}) {
        SCOPED_TRACE(testing::Message() << "pending " << int(pending));
        DpbFixture f(FiveFrameDpb(2));  // any waiting picture may go out
        f.AddFrame(0, 0, 1, true);
        f.AddFrame(1, 4);
        PictureRecord* b = f.Frame(2, 2, 0);
        f.Decode();
        if (pending == Pending::kSlotHeld) {
            f.Mark();
            f.SetDecoding(b->entry, true);
        }
        if (pending == Pending::kGivenUp) f.mgr()->awaiting_marking = nullptr;
        std::vector<int32_t> order;
        auto take = [&] {
            while (f.Output(true)) {
                order.push_back(f.mgr()->entries[0][f.out.dpb_index]->poc);
                f.mgr()->MarkOutputDone(f.out.dpb_index);
            }
        };
        take();
        if (pending == Pending::kGivenUp) {
            EXPECT_EQ(order, (std::vector<int32_t>{0, 4}));
            continue;
        }
        EXPECT_EQ(order, (std::vector<int32_t>{0}));
        if (pending == Pending::kSlotHeld)
            f.SetDecoding(b->entry, false);
        else
            f.Mark();
        take();
        EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 4}));
    }
}

// In decode order too, a skipped picture whose worker still holds its slot keeps its turn.
TEST(OutputOrder, DecodeOrderKeepsTheTurnOfASkippedPictureStillInItsSlot) {
    DpbFixture f;
    f.mgr()->SetModeFlag(1);
    DpbEntry* skipped = f.AddFrame(0, 0, 1, true)->entry;
    skipped->frame->bSkipFrame = 1;
    f.SetDecoding(skipped, true);
    DpbEntry* next = f.AddFrame(1, 4)->entry;
    EXPECT_EQ(f.Output(true), 0u);
    f.SetDecoding(skipped, false);
    ASSERT_EQ(f.Output(true), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), skipped));
    EXPECT_EQ(f.out.result, 2u);
    ASSERT_EQ(f.Output(true), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), next));
}

// While a picture the stream has not finished comes before the candidate in output
// order, pictures older in decode order and more than 100 later in output order than the
// candidate are dropped unseen (one a worker still decodes is shown as skipped).
TEST(OutputOrder, StalePicturesAreDropped) {
    DpbFixture f;
    DpbEntry* stale = f.AddFrame(0, 500, 1, true)->entry;
    DpbEntry* decoding = f.AddFrame(1, 400)->entry;
    f.SetDecoding(decoding, true);
    DpbEntry* blocker = f.Frame(2, 0)->entry;  // incomplete, earliest in output order
    f.Mark();
    DpbEntry* cand = f.AddFrame(3, 10)->entry;
    EXPECT_EQ(f.Output(false), 0u);
    EXPECT_EQ(stale->output_state, kOutputFree);
    EXPECT_EQ(stale->frame->bSkipFrame, 1u);
    EXPECT_EQ(stale->ref_mask, 0u);
    EXPECT_EQ(stale->output_poc, -2);
    EXPECT_EQ(decoding->output_state, kOutputWaiting);
    EXPECT_EQ(decoding->frame->bSkipFrame, 1u);
    EXPECT_EQ(decoding->output_poc, -2);
    EXPECT_EQ(cand->output_state, kOutputWaiting);
    (void)blocker;
}

// Which pictures a break in output order leaves behind is the stream's decision: the same
// pictures come out in the same order whether the worker of the one that goes first has
// finished when the host asks, or only later.
TEST(OutputOrder, PicturesLeftBehindDoNotDependOnTheWorkers) {
    std::vector<std::vector<int32_t>> outputs;
    for (bool finished_first : {true, false}) {
        SCOPED_TRACE(testing::Message() << "finished first " << finished_first);
        DpbFixture f;
        f.AddFrame(0, 500, 1, true);
        f.AddFrame(1, 400);
        DpbEntry* late = f.Frame(2, 0)->entry;
        f.SetDecoding(late, true);
        f.Mark();
        f.AddFrame(3, 10);
        auto finish = [&] {
            late->used_mask = kBothFields;
            f.SetDecoding(late, false);
        };
        if (finished_first) finish();
        EXPECT_EQ(f.Output(true), 0u);  // fewer than the threshold wait
        if (!finished_first) finish();
        std::vector<int32_t> order;
        while (f.Output(false)) {
            order.push_back(f.mgr()->entries[0][f.out.dpb_index]->poc);
            f.mgr()->MarkOutputDone(f.out.dpb_index);
        }
        outputs.push_back(order);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(OutputOrder, DecodeOrderMode) {
    DpbFixture f;
    f.mgr()->SetModeFlag(1);
    DpbEntry* a = f.AddFrame(0, 8, 1, true)->entry;
    DpbEntry* late = f.Frame(1, 4)->entry;  // still being decoded
    f.Mark();
    DpbEntry* c = f.AddFrame(2, 0)->entry;
    ASSERT_EQ(f.Output(true), 1u);  // no threshold: the oldest complete picture
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), a));
    EXPECT_EQ(f.Output(true), 0u);  // the next in decode order is not complete
    // 85 DOC units behind the newest picture it is marked skipped, so that it stops
    // holding the output back, and is still output in its turn once complete.
    while (f.dec().stream.doc_counter < 88) f.AddFrame(uint32_t(f.dec().stream.doc_counter / 4 + 1) % 16, 0);
    EXPECT_EQ(f.Output(true), 0u);  // 88 - 4 < 85
    EXPECT_EQ(late->frame->bSkipFrame, 0u);
    f.AddFrame(3, 0);  // DOC 92
    EXPECT_EQ(f.Output(true), 0u);
    EXPECT_EQ(late->frame->bSkipFrame, 1u);
    ASSERT_EQ(f.Output(true), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), c));
    late->used_mask = kBothFields;
    ASSERT_EQ(f.Output(true), 1u);
    EXPECT_EQ(f.out.dpb_index, EntryIndex(f.mgr(), late));
    EXPECT_EQ(f.out.result, 2u);
}

TEST(OutputOrder, TwoViewsGoOutAndComeBackTogether) {
    DpbSetup s;
    s.two_views = true;
    DpbFixture f(s);
    PictureRecord* base = f.AddFrame(0, 0, 1, true);
    PicParams v;
    v.second_view = true;
    v.idr = true;
    PictureRecord* second = f.Start(v);
    EXPECT_EQ(f.mgr()->CountFramesWaitingOutput(), 0u);  // the second view is incomplete
    f.Decode();
    f.Mark();
    EXPECT_EQ(f.mgr()->CountFramesWaitingOutput(), 1u);
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.planes[0], base->plane_y[0]);
    EXPECT_EQ(f.out.view1_planes[0], second->plane_y[0]);
    EXPECT_EQ(f.out.view1_planes[2], second->plane_cr[0]);
    EXPECT_EQ(second->entry->output_state, kOutputHandedOut);
    f.mgr()->MarkOutputDone(f.out.dpb_index);
    EXPECT_EQ(base->entry->output_state, kOutputFree);
    EXPECT_EQ(second->entry->output_state, kOutputFree);
}

TEST(OutputOrder, CaptionBlocksFrameFirst) {
    DpbFixture f;
    PictureRecord* p = f.AddFrame(0, 0, 1, true);
    DpbEntry* e = p->entry;
    const uint8_t frame_bytes[] = {1, 2, 3};
    const uint8_t bottom_bytes[] = {9, 8};
    std::memcpy(e->caption_data[2], bottom_bytes, 2);
    e->caption_length[2] = 2;
    std::memcpy(e->caption_data[0], frame_bytes, 3);
    e->caption_length[0] = 3;
    std::memset(f.captions, 0xEE, sizeof(f.captions));
    ASSERT_EQ(f.Output(false), 1u);
    const uint8_t expected[] = {0, 3, 1, 2, 3, 2, 2, 9, 8, 0xEE};
    EXPECT_EQ(std::memcmp(f.captions, expected, sizeof(expected)), 0);
    EXPECT_EQ(f.out.caption_bytes, 5u);  // header bytes not counted
    // No buffer: nothing is written and the picture still goes out.
    PictureRecord* q = f.AddFrame(1, 2);
    q->entry->caption_length[1] = 4;
    f.out.caption_buffer = nullptr;
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.caption_bytes, 0u);
}

TEST(OutputOrder, DescriptionWithCroppingAndTimes) {
    DpbSetup s;
    s.width_mbs = 4;
    s.height_map_units = 3;
    DpbFixture f(s);
    f.sps.frame_cropping_flag = 1;
    f.sps.frame_crop_left_offset = 1;
    f.sps.frame_crop_right_offset = 2;
    f.sps.frame_crop_top_offset = 3;
    f.sps.frame_crop_bottom_offset = 1;
    f.mgr()->RefreshFromSps();
    PictureRecord* p = f.AddFrame(0, 0, 1, true);
    p->time = 5000;
    p->bSkipFrame = 1;
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.cropped_width, 64 - 6);
    EXPECT_EQ(f.out.cropped_height, 48 - 8);
    EXPECT_EQ(f.out.pitch, 128);
    EXPECT_EQ(f.out.planes[0], p->plane_y[6] + 2);
    EXPECT_EQ(f.out.planes[1], p->plane_cb[3] + 1);
    EXPECT_EQ(f.out.planes[2], p->plane_cr[3] + 1);
    EXPECT_EQ(f.out.start_time, 5000);
    EXPECT_EQ(f.out.stop_time, 105000);
    EXPECT_EQ(f.out.result, 2u);
    EXPECT_EQ(f.out.field_order, 3u);
    // Offsets that leave no picture are ignored.
    f.sps.frame_crop_left_offset = 40;
    f.mgr()->RefreshFromSps();
    f.AddFrame(1, 2);
    ASSERT_EQ(f.Output(false), 1u);
    EXPECT_EQ(f.out.cropped_width, 64);
    EXPECT_EQ(f.out.cropped_height, 48);
}

TEST(OutputOrder, FieldOrderAndFirstFieldOutput) {
    DpbSetup s;
    s.frames_only = false;
    s.width_mbs = 2;
    s.height_map_units = 2;  // 32x64
    DpbFixture f(s);
    struct Case {
        int32_t top, bottom;
        uint32_t order;
    };
    for (Case c : {Case{0, 0, 1}, Case{0, 1, 4}, Case{3, 2, 0}}) {
        PicParams p;
        p.frame_num = 0;
        p.top_poc = c.top;
        p.bottom_poc = c.bottom;
        p.idr = true;
        f.Start(p);
        f.Decode();
        f.Mark();
        ASSERT_EQ(f.Output(false), 1u);
        EXPECT_EQ(f.out.field_order, c.order) << c.top << " " << c.bottom;
    }
    // Bottom field first, first-field output: the bottom field is described.
    f.dec().options.first_field_only = 1;
    PictureRecord* b = f.AddField(kBottomField, 0, 0, false, 1, true);
    f.AddField(kTopField, 0, 1, true);
    ASSERT_EQ(f.Output(false), 1u);
    PictureRecord* fr = b->entry->frame;
    EXPECT_EQ(f.out.cropped_height, 32);
    EXPECT_EQ(f.out.pitch, 2 * 96);
    EXPECT_EQ(f.out.planes[0], fr->plane_y[1]);
    EXPECT_EQ(f.out.planes[1], fr->plane_cb[1]);
}

// After an IDR picture or operation 5 every earlier picture comes out before any later
// one, whatever order counts the new sequence uses.
TEST(OutputOrder, NewSequenceAfterEveryEarlierPicture) {
    DpbFixture f;
    f.AddFrame(0, 100, 1, true);
    f.AddFrame(1, 300);
    f.Frame(2, 200);
    f.Decode();
    f.Mark({{5, 0}});
    f.AddFrame(1, -300, 0);  // shown before the operation-5 picture
    f.AddFrame(0, 0, 1, true);
    f.AddFrame(1, -1000, 0);
    std::vector<int32_t> order;
    while (f.Output(false)) {
        order.push_back(f.mgr()->entries[0][f.out.dpb_index]->poc);
        f.mgr()->MarkOutputDone(f.out.dpb_index);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{100, 300, -300, 0, -1000, 0}));
}

}  // namespace
