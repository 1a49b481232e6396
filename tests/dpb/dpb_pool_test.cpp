// The pool: creation sizes, entry memory, handing entries to pictures, reliefs, thread
// reference counts, returns and flushes.
#include <gtest/gtest.h>

#include "common/aligned_memory.h"
#include "dpb/picture_memory.h"
#include "dpb_fixture.h"

namespace {

TEST(DpbPool, EntryCountsAndOutputLimitByVariant) {
    struct Case {
        bool frames_only;
        bool two_views;
        uint32_t decode_mode;
        uint32_t num_ref_frames;
        uint32_t entries, output_limit;
    };
    // 32x32 frames at level 51: 16 frames of DPB (32x64 for field streams: 16 too).
    const Case cases[] = {
        {true, false, 0, 4, 34, 22},  // 4 + 16 + 14
        {true, false, 0, 0, 30, 22},
        {true, true, 0, 1, 31, 22},    // no minimum of 24 in two-view mode
        {false, false, 0, 4, 31, 22},  // 4 + 16 + 11
        {false, false, 1, 2, 30, 7},   // minimum 30; limit min(2 + 5, 16 + 6)
        {false, true, 0, 2, 30, 22},   // 2 + 16 + 12
    };
    for (const Case& c : cases) {
        DpbSetup s;
        s.frames_only = c.frames_only;
        s.two_views = c.two_views;
        s.decode_mode = c.decode_mode;
        s.num_ref_frames = c.num_ref_frames;
        DpbFixture f(s);
        SCOPED_TRACE(testing::Message() << "frames_only " << c.frames_only << " views "
                                        << c.two_views << " refs " << c.num_ref_frames);
        EXPECT_EQ(f.mgr()->entry_count, c.entries);
        EXPECT_EQ(f.mgr()->output_limit, c.output_limit);
        EXPECT_EQ(f.mgr()->entries[1] != nullptr, c.two_views);
        for (uint32_t i = 0; i < f.mgr()->entry_count; ++i) {
            DpbEntry* e = f.mgr()->entries[0][i];
            ASSERT_EQ(e->output_state, kOutputFree);
            EXPECT_EQ(e->DOC, -1);
            EXPECT_EQ(e->top_field != nullptr, !c.frames_only);
            if (c.two_views) {
                EXPECT_EQ(e->other_view, f.mgr()->entries[1][i]);
                EXPECT_EQ(e->other_view->other_view, e);
                EXPECT_EQ(e->other_view->view, 1u);
            }
        }
        // Every worker context got its six list buffers.
        for (int k = 0; k < 6; ++k) EXPECT_NE(f.worker()->ref_lists[k], nullptr);
    }
}

TEST(DpbPool, DpbSizeFollowsLevelAndFrameSize) {
    DpbSetup s;
    s.level_idc = 10;  // 152064 bytes
    s.width_mbs = 8;
    s.height_map_units = 9;  // 27648 bytes a frame: 5 frames
    s.num_ref_frames = 4;
    DpbFixture f(s);
    EXPECT_EQ(f.mgr()->GetDpbSizeFromLevel(), 5u);
    EXPECT_EQ(f.mgr()->output_limit, 11u);
}

// Field records reach the frame's sample rows and motion rows by parity.
TEST(DpbPool, FieldRecordsShareTheFrameMemory) {
    DpbSetup s;
    s.frames_only = false;
    s.width_mbs = 3;
    s.height_map_units = 2;  // 48x64 frame
    DpbFixture f(s);
    // The chroma planes hold their starting 128 once the entry takes a picture.
    PictureRecord* first = f.Frame(0, 0, 1, true);
    ASSERT_NE(first, nullptr);
    DpbEntry* e = first->entry;
    PictureRecord* fr = e->frame;
    ASSERT_EQ(fr->width, 48u);
    ASSERT_EQ(fr->height, 64u);
    EXPECT_EQ(fr->stride, 112u);
    EXPECT_EQ(fr->chroma_stride, 56u);
    for (uint32_t parity = 0; parity < 2; ++parity) {
        PictureRecord* fld = parity ? e->bottom_field : e->top_field;
        SCOPED_TRACE(parity);
        EXPECT_EQ(fld->height, 32u);
        EXPECT_EQ(fld->chroma_height, 16u);
        EXPECT_EQ(fld->frame_link, fr);
        EXPECT_EQ(fld->entry, e);
        for (int i = -20; i < 32 + 20; ++i)
            ASSERT_EQ(fld->plane_y[i], fr->plane_y[2 * i + int(parity)]) << i;
        for (int i = -12; i < 16 + 12; ++i) {
            ASSERT_EQ(fld->plane_cb[i], fr->plane_cb[2 * i + int(parity)]) << i;
            ASSERT_EQ(fld->plane_cr[i], fr->plane_cr[2 * i + int(parity)]) << i;
        }
        // Field macroblock row m is frame macroblock row 2m + parity.
        for (int i = 0; i < 4; ++i) {
            int frame_row = 4 * (i / 2) + i % 2 + 2 * int(parity);
            EXPECT_EQ(fld->ref_idx_rows[0][i], fr->ref_idx_rows[0][frame_row]);
            EXPECT_EQ(fld->ref_pic_id_rows[1][i], fr->ref_pic_id_rows[1][frame_row]);
        }
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(fld->mv_rows[1][i], fr->mv_rows[1][8 * (i / 4) + i % 4 + 4 * int(parity)]);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(fld->field_mb_map[i], fr->field_mb_map[2 * i + int(parity)]);
        EXPECT_NE(fld->mb_kind_map, fr->mb_kind_map);
        // The border planes are padded like the frame's: row -40 to 16 + 39.
        fld->border_y[-40][-32] = 1;
        fld->border_y[16 + 39][48 + 31] = 1;
        EXPECT_EQ(fld->border_cb[0][0], 128);
    }
    // The margins of the frame planes: 40 rows and 32 columns (chroma 24 and 16).
    fr->plane_y[-40][-32] = 7;
    fr->plane_y[64 + 39][48 + 31] = 7;
    EXPECT_EQ(fr->plane_cb[-24][-16], 128);
    EXPECT_EQ(fr->plane_cr[32 + 23][24 + 15], 128);
}

TEST(DpbPool, SamePictureAndSecondFieldFindTheirEntry) {
    DpbSetup s;
    s.frames_only = false;
    DpbFixture f(s);
    PictureRecord* top = f.Field(kTopField, 0, 0, false, 1, true);
    ASSERT_NE(top, nullptr);
    DpbEntry* e = top->entry;
    f.Decode();
    f.Mark();
    e->frame->time = 1234;
    PictureRecord* bottom = f.Field(kBottomField, 0, 1, true);
    ASSERT_NE(bottom, nullptr);
    // The second field takes its first field's entry unchanged.
    EXPECT_EQ(bottom->entry, e);
    EXPECT_EQ(e->used_mask, kTopFieldBit);
    EXPECT_EQ(e->frame->time, 1234u);
    EXPECT_EQ(e->ref_mask, kTopFieldBit);
    // A frame whose DOC an entry already holds gets it back with only its time cleared.
    f.ctx()->DOC = e->DOC;
    EXPECT_EQ(f.mgr()->GetFreeDpbEntry(f.ctx()), e);
    EXPECT_EQ(e->frame->time, kNoTime);
    EXPECT_EQ(e->used_mask, kTopFieldBit);
}

TEST(DpbPool, ASecondFieldNeverJoinsAFrameOrAFieldOfItsOwnParity) {
    // Damaged streams: the DOC of a second field can name the entry of a frame, or of a
    // first field of the same parity, that other pictures predict from. It is decoded
    // alone in an entry of its own.
    for (const uint32_t first : {uint32_t(kFramePicture), uint32_t(kBottomField)}) {
        SCOPED_TRACE(first);
        DpbSetup s;
        s.frames_only = false;
        DpbFixture f(s);
        PictureRecord* p = first == kFramePicture ? f.Frame(0, 0, 1, true) : f.Field(kBottomField, 0, 1, false, 1, true);
        ASSERT_NE(p, nullptr);
        DpbEntry* e = p->entry;
        f.Decode();
        f.Mark();
        PictureRecord* second = f.Field(kBottomField, 0, 1, true);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second->entry, e);
        EXPECT_EQ(second->entry->frame->bSkipFrame.load(), 1u);
        EXPECT_EQ(e->used_mask, first == kFramePicture ? kBothFields : kBottomFieldBit);
    }
}

TEST(DpbPool, SecondViewTakesThePairedEntry) {
    DpbSetup s;
    s.two_views = true;
    DpbFixture f(s);
    PictureRecord* base = f.Frame(0, 0, 1, true);
    ASSERT_NE(base, nullptr);
    // Left complete by the view's previous picture in this entry.
    base->entry->other_view->frame->decoded_mb_rows = kPictureComplete + 2;
    base->entry->other_view->used_mask = kBothFields;
    PicParams v1;
    v1.second_view = true;
    v1.idr = true;
    PictureRecord* second = f.Start(v1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->entry, base->entry->other_view);
    EXPECT_EQ(second->entry->output_state, kOutputWaiting);
    EXPECT_EQ(second->entry->used_mask, 0u);
    EXPECT_EQ(second->decoded_mb_rows, 0);
    EXPECT_EQ(second->entry->DOC, 1);
}

// A free entry is reused only when no reference, no queued list and no worker holds it.
TEST(DpbPool, FreeEntryInUseIsNotReused) {
    DpbFixture f;
    ref_pic_manager* m = f.mgr();
    PictureRecord* a = f.AddFrame(0, 0, 0, true);
    DpbEntry* e = a->entry;
    e->output_state = kOutputFree;
    // Named by a queued picture's lists.
    PictureRecord* l0[1] = {a};
    PictureRecord** lists[2] = {l0, nullptr};
    int32_t counts[2] = {1, 0};
    m->AddRefCount(lists, counts);
    EXPECT_EQ(e->thread_refs, 1);
    EXPECT_NE(f.Frame(1, 2, 0)->entry, e);
    uint32_t error = 7;
    m->ReleaseRefCount(lists, counts, 4, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(e->thread_refs, 0);
    // Released again: the count stays at 0.
    m->ReleaseRefCount(lists, counts, 4, &error);
    EXPECT_EQ(e->thread_refs, 0);
    // Queued to a worker.
    f.SetDecoding(e, true);
    EXPECT_NE(f.Frame(2, 4, 0)->entry, e);
    f.SetDecoding(e, false);
    EXPECT_EQ(f.Frame(3, 6, 0)->entry, e);
    EXPECT_EQ(e->used_mask, 0u);
    EXPECT_EQ(e->output_state, kOutputWaiting);
}

// Two views: an entry is reset with its second-view partner, so a free entry is not
// taken while a worker still writes the partner.
TEST(DpbPool, FreeEntryWaitsForItsSecondViewWorker) {
    DpbSetup s;
    s.two_views = true;
    DpbFixture f(s);
    DpbEntry* e = f.mgr()->entries[0][0];
    f.SetDecoding(e->other_view, true);
    EXPECT_NE(f.Frame(0, 0, 1, true)->entry, e);
    f.SetDecoding(e->other_view, false);
    EXPECT_EQ(f.Frame(1, 2, 0)->entry, e);
}

TEST(DpbPool, ReleaseReportsDamagedReferencesWithin200Doc) {
    DpbFixture f;
    PictureRecord* a = f.AddFrame(0, 0, 1, true);
    a->entry->error_decoding = 1;
    PictureRecord* l0[2] = {a, a};
    PictureRecord** lists[2] = {l0, nullptr};
    int32_t counts[2] = {2, 0};
    struct Case {
        int32_t doc;
        uint32_t error;
    };
    for (Case c : {Case{199, 1}, Case{200, 0}, Case{-5, 1}}) {
        f.mgr()->AddRefCount(lists, counts);
        EXPECT_EQ(a->entry->thread_refs, 2);  // a picture named twice counts twice
        uint32_t error = 9;
        f.mgr()->ReleaseRefCount(lists, counts, c.doc, &error);
        EXPECT_EQ(error, c.error) << c.doc;
        EXPECT_EQ(a->entry->thread_refs, 0);
    }
}

TEST(DpbPool, FullPoolIsRelievedForTheNextTry) {
    DpbSetup s;
    s.frames_only = false;
    s.num_ref_frames = 2;
    DpbFixture f(s);
    ref_pic_manager* m = f.mgr();
    // Every entry waits for output; six hold references, seven hold one field.
    for (uint32_t i = 0; i < m->entry_count; ++i) {
        DpbEntry* e = m->entries[0][i];
        e->output_state = kOutputWaiting;
        e->DOC = int32_t(4 * i);
        e->used_mask = kBothFields;
        if (i < 6) e->ref_mask = kBothFields;
        if (i >= 10 && i < 17) e->used_mask = i % 2 ? kTopFieldBit : kBottomFieldBit;
    }
    // One half entry is still being decoded: it is not forced complete.
    f.SetDecoding(m->entries[0][16], true);
    f.ctx()->DOC = 1000;
    EXPECT_EQ(m->GetFreeDpbEntry(f.ctx()), nullptr);
    // At most num_ref_frames + 2 keep reference bits: the oldest lose them.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m->entries[0][i]->ref_mask != 0, i >= 2) << i;
    // Of the seven half entries the newest idle ones are completed until four remain.
    for (uint32_t i = 10; i < 17; ++i)
        EXPECT_EQ(m->entries[0][i]->used_mask == kBothFields, i >= 13 && i < 16) << i;
}

TEST(DpbPool, OnlyAPictureHandedOutComesBack) {
    DpbSetup s;
    s.two_views = true;
    DpbFixture f(s);
    ref_pic_manager* m = f.mgr();
    DpbEntry* e = m->entries[0][3];
    struct Case {
        uint32_t state;
        uint32_t after;
    };
    for (Case c : {Case{kOutputWaiting, kOutputWaiting}, Case{kOutputFree, kOutputFree},
                   Case{kOutputHandedOut, kOutputFree}}) {
        e->output_state = c.state;
        e->other_view->output_state = c.state;
        m->MarkOutputDone(3);
        EXPECT_EQ(e->output_state, c.after);
        EXPECT_EQ(e->other_view->output_state, c.after);
    }
    // Indices from the host outside the pool are ignored.
    m->MarkOutputDone(-1);
    m->MarkOutputDone(int32_t(m->entry_count));
    // With an index base the host's numbers are taken off it.
    m->output_index_base = 100;
    e->output_state = kOutputHandedOut;
    m->MarkOutputDone(3);
    EXPECT_EQ(e->output_state, kOutputHandedOut);
    m->MarkOutputDone(103);
    EXPECT_EQ(e->output_state, kOutputFree);
}

TEST(DpbPool, FlushFreesOnlyIdleEntries) {
    DpbFixture f;
    ref_pic_manager* m = f.mgr();
    DpbEntry* held = f.AddFrame(0, 0, 1, true)->entry;
    DpbEntry* waiting = f.AddFrame(1, 2)->entry;
    DpbEntry* decoding = f.Frame(2, 4)->entry;
    held->output_state = kOutputHandedOut;
    f.SetDecoding(decoding, true);
    m->FlushAllEntries();
    EXPECT_EQ(waiting->output_state, kOutputFree);
    EXPECT_EQ(waiting->used_mask, 0u);
    EXPECT_EQ(held->output_state, kOutputHandedOut);
    EXPECT_EQ(decoding->output_state, kOutputWaiting);
    EXPECT_EQ(decoding->frame->bSkipFrame, 1u);
    for (DpbEntry* e : {held, waiting, decoding}) EXPECT_EQ(e->ref_mask, 0u);
    EXPECT_EQ(m->short_term_count[0], 0u);
    // The held picture comes back normally afterwards.
    m->MarkOutputDone(EntryIndex(m, held));
    EXPECT_EQ(held->output_state, kOutputFree);
}

TEST(DpbPool, ClearAllReferencesAndSetAllFrameSkipKeepTheStates) {
    DpbFixture f;
    DpbEntry* a = f.AddFrame(0, 0, 1, true)->entry;
    DpbEntry* b = f.AddFrame(1, 2)->entry;
    f.mgr()->ClearAllReferences();
    f.mgr()->SetAllFrameSkip();
    for (DpbEntry* e : {a, b}) {
        EXPECT_EQ(e->ref_mask, 0u);
        EXPECT_EQ(e->used_mask, kBothFields);
        EXPECT_EQ(e->output_state, kOutputWaiting);
        EXPECT_EQ(e->frame->bSkipFrame, 1u);
    }
    EXPECT_EQ(f.mgr()->CountFramesNotOutput(), 2u);
}

// A second field whose first field was given up is not decoded into the freed entry
// while another picture may take it, nor into one the host holds.
TEST(DpbPool, SecondFieldAfterAbandonedFirstGetsAnEntryOfItsOwn) {
    DpbSetup s;
    s.frames_only = false;
    DpbFixture f(s);
    ref_pic_manager* m = f.mgr();
    f.AddFrame(0, 0, 1, true);
    PictureRecord* top = f.Field(kTopField, 1, 4, false);
    DpbEntry* abandoned = top->entry;
    m->ReleaseAbandonedPicture(f.ctx());
    EXPECT_EQ(f.ctx()->current_entry, nullptr);
    EXPECT_EQ(abandoned->output_state, kOutputFree);
    // The freed entry is handed out again, reset, to whichever picture comes first.
    PictureRecord* bottom = f.Field(kBottomField, 1, 5, true);
    ASSERT_NE(bottom, nullptr);
    DpbEntry* e = bottom->entry;
    EXPECT_EQ(e->output_state, kOutputWaiting);
    EXPECT_EQ(e->used_mask, 0u);
    EXPECT_EQ(e->frame->bSkipFrame, 1u);  // a lone field is shown as skipped
    // A first field already handed to the host is not decoded into either.
    f.Decode();
    f.Mark();
    PictureRecord* top2 = f.AddField(kTopField, 2, 8, false);
    top2->entry->output_state = kOutputHandedOut;
    PictureRecord* bottom2 = f.Field(kBottomField, 2, 9, true);
    ASSERT_NE(bottom2, nullptr);
    EXPECT_NE(bottom2->entry, top2->entry);
}

TEST(DpbPool, AbandonedSecondFieldLeavesALoneFirstField) {
    DpbSetup s;
    s.frames_only = false;
    DpbFixture f(s);
    PictureRecord* top = f.AddField(kTopField, 0, 0, false, 1, true);
    DpbEntry* e = top->entry;
    PictureRecord* bottom = f.Field(kBottomField, 0, 1, true);
    ASSERT_EQ(bottom->entry, e);
    f.mgr()->ReleaseAbandonedPicture(f.ctx());
    EXPECT_EQ(e->output_state, kOutputWaiting);
    EXPECT_EQ(e->used_mask, kBothFields);
    EXPECT_EQ(e->frame->bSkipFrame, 1u);
    EXPECT_GE(e->frame->decoded_mb_rows, kPictureComplete);
    EXPECT_GE(e->bottom_field->decoded_mb_rows, kPictureComplete);
    EXPECT_EQ(e->ref_mask, kTopFieldBit);
}

}  // namespace
