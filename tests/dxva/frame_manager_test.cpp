// The accelerated decoders' surface pool: which record a picture takes, when and in
// which order pictures go to the host, and what the host's surface calls change.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "dxva/frame_manager.h"
#include "support/scoped_trace.h"

namespace {

constexpr uint32_t kW = 4, kH = 3;

// What the picture's end does to its record: decoded (and reference) bits.
void Mark(SurfaceRecord* r, uint32_t bits) { r->flags = (r->flags & ~uint32_t(kSurfBeingDecoded)) | bits; }

struct Pool {
    FrameManager fm;
    explicit Pool(int32_t surfaces, int32_t delay = 5) : fm(delay) {
        fm.SetSurfaceCount(surfaces, 0);
        EXPECT_EQ(fm.ResetManager(kW, kH, 16, 2, 1), 0);
    }
    // Starts and completes a frame picture with the given DOC and POC; its surface.
    int32_t Frame(int32_t doc, int32_t poc, uint32_t extra_flags = 0) {
        SurfaceRecord* r = nullptr;
        if (fm.GetDecPicture(&r, kFrame, 1, doc, 0) != 0) return -1;
        r->POC[0] = r->POC[1] = r->POC[2] = poc;
        r->flags = (r->flags & ~uint32_t(kSurfBeingDecoded)) | kSurfComplete | extra_flags;
        return int32_t(r->surface_index);
    }
    // The next output, or -1 (with the manager's result in *result).
    int32_t Out(uint32_t drain, int32_t* result = nullptr, int32_t* remaining = nullptr) {
        SurfaceRecord* r = nullptr;
        int32_t rem = -7;
        int32_t res = fm.GetOutputFrame(&r, drain, &rem);
        if (result) *result = res;
        if (remaining) *remaining = rem;
        return r ? int32_t(r->surface_index) : -1;
    }
    int32_t PocOf(int32_t surface) { return fm.record(0, surface)->POC[0]; }
};

TEST(FrameManager, OutputWaitsForTheDelayThenDrainsInPocOrder) {
    Pool p(8);
    const int32_t pocs[] = {0, 8, 4, 2, 6};
    for (int i = 0; i < 4; ++i) p.Frame(4 * i, pocs[i]);
    int32_t result = 0, remaining = 0;
    EXPECT_EQ(p.Out(0, &result, &remaining), -1);
    EXPECT_EQ(result, kFmNoOutput);
    EXPECT_EQ(remaining, 4);
    p.Frame(16, pocs[4]);
    int32_t s = p.Out(0, &result, &remaining);
    ASSERT_GE(s, 0);
    EXPECT_EQ(p.PocOf(s), 0);
    EXPECT_EQ(remaining, 4);
    EXPECT_EQ(p.Out(0, &result), -1);  // four wait now, fewer than five
    std::vector<int32_t> drained;
    while ((s = p.Out(1, &result)) >= 0) drained.push_back(p.PocOf(s));
    EXPECT_EQ(result, 0);  // nothing left: 0 and no record
    EXPECT_EQ(drained, (std::vector<int32_t>{2, 4, 6, 8}));
}

TEST(FrameManager, DecodeOrderModeNeedsTwoWaitingAndGoesByDoc) {
    Pool p(8);
    p.fm.SetOutputOrderMode(1);
    p.Frame(0, 10);
    EXPECT_EQ(p.Out(0), -1);
    p.Frame(4, 2);
    int32_t s = p.Out(0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(p.fm.record(0, s)->DOC, 0);
    EXPECT_EQ(p.Out(0), -1);
    EXPECT_GE(p.Out(1), 0);
}

TEST(FrameManager, ReturnedSurfaceIsNotTakenWhileAnotherIsFree) {
    Pool p(3, 1);
    p.fm.SetSurfaceCount(3, 2);  // the round robin goes on at surface 0
    int32_t a = p.Frame(0, 0);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(p.Out(0), a);
    p.fm.EndOutputFrame(uint32_t(a));  // free again, and the last one returned
    p.fm.SetSurfaceCount(3, 2);        // the next search starts at surface 0 again
    SurfaceRecord* r = nullptr;
    ASSERT_EQ(p.fm.GetDecPicture(&r, kFrame, 1, 4, 0), 0);
    EXPECT_EQ(r->surface_index, 1u);
}

TEST(FrameManager, FullPoolTakesOverTheOldestOrWaits) {
    struct Case {
        const char* name;
        bool host_holds_one;
        int waiting_complete;  // of the three references, how many also wait for output
        bool taken_over;
    };
    const Case cases[] = {
        {"references only: the oldest gives its record up", false, 0, true},
        {"a surface held by the host: wait", true, 0, false},
        {"fewer waiting than the delay: take over", false, 2, true},
        {"as many waiting as the delay: wait", false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTrace trace(3);
        Pool p(3, 3);
        for (int i = 0; i < 3; ++i) {
            SurfaceRecord* r = nullptr;
            ASSERT_EQ(p.fm.GetDecPicture(&r, kFrame, 1, 4 * i + 8, 0), 0);
            Mark(r, kSurfShortFrame);
            if (i < c.waiting_complete) Mark(r, kSurfComplete);
        }
        if (c.host_holds_one) p.fm.record(0, 1)->flags |= kSurfHeld;
        SurfaceRecord* r = nullptr;
        int32_t res = p.fm.GetDecPicture(&r, kFrame, 1, 20, 0);
        if (c.taken_over) {
            ASSERT_EQ(res, 0);
            EXPECT_EQ(r->surface_index, 0u);  // DOC 8, the smallest
            EXPECT_EQ(r->flags, uint32_t(kSurfBeingDecoded));
            EXPECT_EQ(r->DOC, 20);
            EXPECT_EQ(trace.rec().lines.size(), 1u);  // it held reference marks
        } else {
            EXPECT_EQ(res, kFmNoRecord);
        }
    }
}

TEST(FrameManager, LoneFirstFieldIsCompletedNotShownByTheNextFirstField) {
    Pool p(4);
    SurfaceRecord* top = nullptr;
    ASSERT_EQ(p.fm.GetDecPicture(&top, kTopField, 0, 0, 0), 0);
    Mark(top, kSurfTopDecoded);  // its bottom field never comes
    SurfaceRecord* next = nullptr;
    ASSERT_EQ(p.fm.GetDecPicture(&next, kTopField, 0, 4, 0), 0);
    EXPECT_NE(next, top);
    EXPECT_EQ(top->flags & (kSurfComplete | kSurfNotShown), uint32_t(kSurfComplete | kSurfNotShown));
    // A second field pairs with the record that has the other field decoded.
    Mark(next, kSurfTopDecoded);
    SurfaceRecord* second = nullptr;
    ASSERT_EQ(p.fm.GetDecPicture(&second, kBottomField, 0, 6, 0), 0);
    EXPECT_EQ(second, next);
    EXPECT_EQ(second->DOC, 4);
}

TEST(FrameManager, SecondFieldWhoseFirstFieldWasLost) {
    // A top field of DOC 0 stays unpaired; the bottom field of DOC 4 arrives without its
    // top field. In POC order it joins the open field; in decode order only a field of
    // its own frame may, and the older one is dropped.
    for (uint32_t decode_order : {0u, 1u}) {
        SCOPED_TRACE(decode_order);
        Pool p(4);
        p.fm.SetOutputOrderMode(decode_order);
        SurfaceRecord* old_top = nullptr;
        ASSERT_EQ(p.fm.GetDecPicture(&old_top, kTopField, 0, 0, 0), 0);
        Mark(old_top, kSurfTopDecoded);
        SurfaceRecord* bottom = nullptr;
        ASSERT_EQ(p.fm.GetDecPicture(&bottom, kBottomField, 0, 6, 0), 0);
        if (decode_order) {
            EXPECT_NE(bottom, old_top);
            EXPECT_EQ(old_top->flags, 0u);
            EXPECT_EQ(bottom->DOC, 4);
        } else {
            EXPECT_EQ(bottom, old_top);
        }
    }
}

TEST(FrameManager, HostSurfaceCallsAndOutOfRangeIndexes) {
    Pool p(2);
    uint32_t s = 99;
    ASSERT_EQ(p.fm.GetFreeSurface(&s), 0);
    EXPECT_EQ(s, 0u);
    ASSERT_EQ(p.fm.GetFreeSurface(&s), 0);
    EXPECT_EQ(s, 1u);
    s = 77;
    EXPECT_EQ(p.fm.GetFreeSurface(&s), kFmNoFreeSurface);
    EXPECT_EQ(s, 77u);  // untouched
    EXPECT_EQ(p.fm.ReleaseSurface(5), 0);
    EXPECT_EQ(p.fm.EndOutputFrame(5), 0);
    EXPECT_EQ(p.fm.record(0, 0)->flags, uint32_t(kSurfHeld));
    EXPECT_EQ(p.fm.record(0, 1)->flags, uint32_t(kSurfHeld));
    p.fm.ReleaseSurface(1);
    EXPECT_EQ(p.fm.record(0, 1)->flags, 0u);
}

TEST(FrameManager, SameSizeKeepsRecordsAndSetsTheDelayByReferenceCount) {
    Pool p(4);
    int32_t a = p.Frame(0, 0, kSurfShortFrame);
    EXPECT_EQ(p.fm.ResetManager(kW, kH, 16, 8, 1), 0);
    EXPECT_EQ(p.fm.output_delay(), 4);
    EXPECT_EQ(p.fm.record(0, a)->flags, uint32_t(kSurfComplete | kSurfShortFrame));
}

// With two-view output a view has half the surfaces: the delay is what they leave beside
// the references, the new picture and the one the host shows, from 3 to 5.
TEST(FrameManager, TwoViewDelayIsWhatTheViewsRecordsLeaveBesideTheReferences) {
    struct Case {
        int32_t records_per_view, num_ref_frames, delay;
    };
    const Case cases[] = {{10, 5, 4}, {10, 6, 3}, {10, 16, 3}, {10, 1, 5}, {16, 4, 5}, {10, 4, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(TwoViewOutputDelay(c.records_per_view, c.num_ref_frames), c.delay)
            << c.records_per_view << " records, " << c.num_ref_frames << " references";
    }
    // Through the manager: 20 surfaces, two views, 5 references.
    std::atomic<uint32_t> two_view{1};
    const uint32_t views = 2;
    FrameManager fm(5);
    fm.SetOwner({&two_view, &views});
    fm.SetSurfaceCount(20, 0);
    EXPECT_EQ(fm.ResetManager(kW, kH, 16, 5, 1), 0);
    EXPECT_EQ(fm.output_delay(), 4);
    EXPECT_EQ(fm.ResetManager(kW, kH, 16, 8, 1), 0);  // the same size, more references
    EXPECT_EQ(fm.output_delay(), 3);
}

TEST(FrameManager, SizeChangeHandsOutWaitingPicturesAndKeepsHeldSurfaces) {
    Pool p(4);
    int32_t shown = p.Frame(0, 0, kSurfShortFrame);
    int32_t waiting = p.Frame(4, 4, kSurfShortFrame);
    int32_t ref_only = p.Frame(8, 2, kSurfShortFrame);
    SurfaceRecord* r = nullptr;
    p.fm.record(0, ref_only)->flags = kSurfShortFrame;  // already shown, still a reference
    p.fm.record(0, shown)->flags |= kSurfHeld;          // on screen now
    ASSERT_EQ(p.fm.ResetManager(kW * 2, kH * 2, 16, 2, 1), 0);
    EXPECT_EQ(p.fm.record(0, ref_only)->flags, 0u);
    EXPECT_EQ(p.fm.record(0, ref_only)->width, int16_t(kW * 2));
    // The old sequence's waiting picture goes out first, at its own size, without delay.
    int32_t s = p.Out(0);
    ASSERT_EQ(s, waiting);
    EXPECT_EQ(p.fm.record(0, s)->width, int16_t(kW));
    EXPECT_EQ(p.fm.record(0, s)->flags & kSurfAnyRef, 0u);
    // Held surfaces are not given to new pictures until they come back.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p.fm.GetDecPicture(&r, kFrame, 1, 100 + 4 * i, 0), 0);
        EXPECT_NE(int32_t(r->surface_index), shown);
        EXPECT_NE(int32_t(r->surface_index), waiting);
        EXPECT_EQ(r->width, int16_t(kW * 2));
        Mark(r, kSurfShortFrame);
    }
    EXPECT_EQ(p.fm.GetDecPicture(&r, kFrame, 1, 108, 0), kFmNoRecord);
    p.fm.EndOutputFrame(uint32_t(shown));
    EXPECT_EQ(p.fm.GetDecPicture(&r, kFrame, 1, 108, 0), kFmNoRecord);  // still held: waiting
    p.fm.EndOutputFrame(uint32_t(waiting));
    ASSERT_EQ(p.fm.GetDecPicture(&r, kFrame, 1, 108, 0), 0);
    EXPECT_EQ(int32_t(r->surface_index), shown);
    EXPECT_EQ(r->width, int16_t(kW * 2));
}

// Before an IDR picture: with no_output_of_prior_pics_flag the earlier pictures are
// given up, but a surface the host holds stays held until it comes back; without it,
// every earlier picture is moved ahead of the new one in POC order.
TEST(FrameManager, IdrOutputOfPriorPictures) {
    for (uint32_t no_output : {1u, 0u}) {
        SCOPED_TRACE(no_output);
        Pool p(4);
        const int32_t shown = p.Frame(0, 40, kSurfShortFrame);
        const int32_t waiting = p.Frame(4, 44, kSurfShortFrame);
        p.fm.record(0, shown)->flags |= kSurfHeld;  // given out for display
        SurfaceRecord* idr = nullptr;
        ASSERT_EQ(p.fm.GetDecPicture(&idr, kFrame, 1, 8, 0), 0);
        p.fm.PrepareIdrOutput(no_output, 0);
        if (no_output) {
            EXPECT_EQ(p.fm.record(0, shown)->flags, uint32_t(kSurfHeld));
            EXPECT_EQ(p.fm.record(0, waiting)->flags, 0u);
            uint32_t lent = 0;
            EXPECT_EQ(p.fm.GetFreeSurface(&lent), 0);
            EXPECT_NE(int32_t(lent), shown);
            p.fm.EndOutputFrame(uint32_t(shown));
            EXPECT_EQ(p.fm.record(0, shown)->flags, 0u);
        } else {
            EXPECT_EQ(p.PocOf(waiting), 44 - (44 + 512));
            EXPECT_LT(p.PocOf(waiting), idr->POC[0]);
        }
    }
}

TEST(FrameManager, MarkClearingOperations) {
    Pool p(3);
    int32_t a = p.Frame(0, 0, kSurfShortFrame);
    int32_t b = p.Frame(4, 2, kSurfLongTop);
    int32_t c = p.Frame(8, 4);
    SurfaceRecord* list[4];
    uint32_t n = 0;
    p.fm.CollectRefPictures(list, &n, 0);
    EXPECT_EQ(n, 2u);
    p.fm.DisableDisplayBuffer();
    EXPECT_TRUE(p.fm.record(0, a)->flags & kSurfNotShown);
    EXPECT_TRUE(p.fm.record(0, b)->flags & kSurfNotShown);
    EXPECT_FALSE(p.fm.record(0, c)->flags & kSurfNotShown);
    p.fm.UnmarkAllReferences();
    p.fm.CollectRefPictures(list, &n, 0);
    EXPECT_EQ(n, 0u);
    p.fm.Reset();
    EXPECT_EQ(p.fm.record(0, c)->flags, 0u);
}

}  // namespace

namespace {

// The picture-parallel decoder's rules: a full pool waits (no takeover), a second field
// joins the record of its DOC, an unpaired field two frames behind is set aside, and the
// references of a picture are those decoded before it.
TEST(FrameManager, PictureParallelRules) {
    FrameManager fm(2, FrameManagerRules::kPictureParallel);
    fm.SetSurfaceCount(3, 2);
    ASSERT_EQ(fm.ResetManager(kW, kH, 16, 2, 0), 0);
    SurfaceRecord* r[3] = {};
    // A reference frame (DOC 0), a first field (DOC 2) and its second field (DOC 3).
    ASSERT_EQ(fm.GetDecPicture(&r[0], kFrame, 0, 0, 0), 0);
    EXPECT_EQ(r[0]->surface_index, 0u);  // the round robin is not preset
    EXPECT_EQ(r[0]->flags, uint32_t(kSurfBeingDecoded));
    Mark(r[0], kSurfComplete | kSurfShortFrame);
    ASSERT_EQ(fm.GetDecPicture(&r[1], kTopField, 0, 2, 0), 0);
    SurfaceRecord* second = nullptr;
    ASSERT_EQ(fm.GetDecPicture(&second, kBottomField, 0, 3, 0), 0);
    EXPECT_EQ(second, r[1]);
    Mark(r[1], kSurfComplete);
    // A lone first field (DOC 4), then pictures up to DOC 10: it lies more than two frames
    // behind and comes out, not to be shown.
    ASSERT_EQ(fm.GetDecPicture(&r[2], kTopField, 0, 4, 0), 0);
    Mark(r[2], kSurfTopDecoded);
    SurfaceRecord* none = nullptr;
    EXPECT_EQ(fm.GetDecPicture(&none, kFrame, 0, 6, 0), kFmNoRecord);  // no takeover
    SurfaceRecord* refs[4];
    uint32_t n = 0;
    fm.CollectRefPictures(refs, &n, 0, 0);
    EXPECT_EQ(n, 0u);  // nothing decoded before DOC 0
    fm.CollectRefPictures(refs, &n, 0, 2);
    EXPECT_EQ(n, 1u);
    r[0]->DOC = 10;  // as if a newer picture were on it
    SurfaceRecord* out = nullptr;
    int32_t remaining = 0;
    ASSERT_EQ(fm.GetOutputFrame(&out, 1, &remaining), 0);
    EXPECT_EQ(remaining, 2);  // the frame, the pair and the set-aside field
    EXPECT_TRUE(r[2]->flags & kSurfNotShown);
}

}  // namespace
