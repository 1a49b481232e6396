/*
 * Turns surface records into the frames that list building works on, and list entries back into
 * records. FillRefView writes a frame and its record at the same index, and RecordOf looks entries
 * up by that index. The view must therefore not be refilled between building lists and resolving
 * their entries.
 */
#include "dxva/accel_ref_view.h"

#include <algorithm>

#include "dxva/frame_manager.h"

RefPicFrame ViewFrameOf(const SurfaceRecord& r, uint32_t id) {
    RefPicFrame f{};
    f.id = id;
    // The 0 in the maximum keeps negative entries from becoming huge numbers in the unsigned cast:
    // {-1, 7, -1} gives 7 and three negatives give 0.
    f.frame_num = uint32_t(std::max({r.FrameNum[0], r.FrameNum[1], r.FrameNum[2], 0}));
    f.LongTermFrameIdx = uint32_t(std::max({r.LongTermFrameIdx[0], r.LongTermFrameIdx[1], r.LongTermFrameIdx[2], 0}));
    f.PicOrderCnt = r.POC[0];
    f.FieldOrderCnt[0] = r.POC[1];
    f.FieldOrderCnt[1] = r.POC[2];
    f.DOC = r.DOC;
    f.non_existing = r.surface_index == kNoSurface ? 1 : 0;
    f.reference = uint8_t(((r.flags & (kSurfShortTop | kSurfLongTop)) ? kRefTopBit : 0) |
                          ((r.flags & (kSurfShortBottom | kSurfLongBottom)) ? kRefBottomBit : 0));
    f.long_term = uint8_t(((r.flags & kSurfLongTop) ? kRefTopBit : 0) | ((r.flags & kSurfLongBottom) ? kRefBottomBit : 0));
    return f;
}

void FillRefView(const FrameManager& fm, uint32_t view, int32_t below_doc, AccelRefView* out) {
    out->count = 0;
    // Gap records are numbered on from the view's own: with 16 records per view, i = 18 is gap
    // record 2, so ids stay distinct within a view.
    const int32_t n = fm.records_per_view() + int32_t(fm.gap_record_count());
    for (int32_t i = 0; i < n && out->count < kMaxRefViewFrames; ++i) {
        SurfaceRecord* r = i < fm.records_per_view() ? fm.record(view, i) : fm.gap_record(uint32_t(i - fm.records_per_view()));
        if (!r || !(r->flags & kSurfAnyRef) || r->DOC >= below_doc || r->view != view) continue;
        out->frames[out->count] = ViewFrameOf(*r, uint32_t(i));
        out->records[out->count++] = r;
    }
}

RefListPolicy AccelListPolicy(uint32_t num_ref_frames, bool picture_parallel) {
    RefListPolicy p;
    p.frame_list_limit = std::min<uint32_t>(num_ref_frames, kMaxActiveRefs);
    p.field_list_limit = std::min<uint32_t>(2 * num_ref_frames, kMaxActiveRefs);
    p.equal_poc_follows = true;
    p.swap_rule = BListSwapRule::kSameFirstEntry;
    p.decoded_before_only = picture_parallel;
    p.missing_picture_fails = true;
    p.long_term_when_full_fails = true;
    // Short-term pictures are looked for among the references, in both decoders: among
    // the list's entries a picture that repeated entries pushed out of the active part
    // could not be named, and a conforming stream would lose its slice.
    p.short_term_from_list = false;
    p.long_term_from_list = true;
    return p;
}

// The structure byte is written even when the result is null, so callers test the record first.
SurfaceRecord* RecordOf(const AccelRefView& v, RefListEntry e, SurfaceRecord* base_view, uint8_t* structure) {
    *structure = e.structure;
    // The inter-view marker is no index into the view, so it is handled before the range check.
    if (e.frame == kInterViewRef) return base_view;
    if (e.frame == kNoRefFrame || e.frame >= v.count) return nullptr;
    return v.records[e.frame];
}
