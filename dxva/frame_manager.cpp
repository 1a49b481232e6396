/*
 * Lends surface records to the decoder, follows them through their flag bits and picks the next
 * picture to show. ResetManager sets the records up for a sequence. GetDecPicture takes one and
 * sets kSurfBeingDecoded, MarkDecoded replaces that with the decoded-field bits, GetOutputFrame
 * marks the chosen picture kSurfHeld, and EndOutputFrame clears the held and decoded bits while
 * reference marks stay. With two views, the entries of view0_ and view1_ at one index form a pair.
 * No method here takes a lock, so calls from several threads need one around them.
 */
#include "dxva/frame_manager.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/aligned_memory.h"
#include "common/trace_log.h"
#include "platform/sleep.h"

namespace {

// Indexed by structure: a frame sets both field bits at once, a field its own. kSurfComplete
// doubles as the mask of the two bits.
constexpr uint32_t kFieldDecoded[3] = {kSurfComplete, kSurfTopDecoded, kSurfBottomDecoded};

bool OneFieldDecoded(uint32_t flags) {
    uint32_t d = flags & kSurfComplete;
    return d == kSurfTopDecoded || d == kSurfBottomDecoded;
}

}  // namespace

// POC[0] is the count that output is ordered by. For a first field or a frame it is the picture's
// own count; once the other field is decoded it becomes the smaller of the two, so top 8 and
// bottom 9 give 8 whichever field came first.
void SetPictureOrderCounts(SurfaceRecord* r, uint32_t structure, const PicOrderCounts& counts,
                           uint32_t frame_mbs_only_flag) {
    r->POC[1] = counts.top;
    r->POC[2] = counts.bottom;
    const bool second_field = structure != 0 && (r->flags & (structure == 1 ? kSurfBottomDecoded : kSurfTopDecoded));
    r->POC[0] = second_field ? std::min(r->POC[1], r->POC[2]) : counts.own;
    // Sequences of frame macroblocks alone get 3. Otherwise top 8 with bottom 9 gives 4 (top
    // first, ties included), and top 9 with bottom 8 gives 0.
    r->field_order = frame_mbs_only_flag ? 3 : r->POC[2] >= r->POC[1] ? 4
                                                                      : 0;
}

// After a first field kSurfBeingDecoded is gone until GetDecPicture sets it again for the second.
// A structure above 2 counts as a whole frame.
void FrameManager::MarkDecoded(SurfaceRecord* r, uint32_t structure) {
    r->flags &= ~uint32_t(kSurfBeingDecoded);
    r->flags |= kFieldDecoded[structure < 3 ? structure : 0];
}

FrameManager::FrameManager(int32_t output_delay, FrameManagerRules rules)
    : output_delay_(output_delay), rules_(rules) {}

FrameManager::~FrameManager() { FreeRecords(); }

// The switch is read afresh at each call and may be on while no second-view records exist, so the
// output methods test view1_ as well.
bool FrameManager::TwoViewOutput() const {
    return owner_.mvc_output && owner_.mvc_output->load(std::memory_order_relaxed) != 0;
}

uint32_t FrameManager::NumViews() const {
    return owner_.num_views && *owner_.num_views > 1 ? 2 : 1;
}

// Records are not touched here; the new count takes effect at the next ResetManager. GetDecPicture
// advances round_robin_ before it searches, so with first = 2 the search begins at slot 3 if there
// is one.
int32_t FrameManager::SetSurfaceCount(int32_t count, int32_t first) {
    surface_count_ = count > 0 ? count : 0;
    if (!PictureParallel()) round_robin_ = first >= 0 && first < surface_count_ ? first : 0;
    return 0;
}

// block_ owns the records of both views, and view0_ and view1_ merely point into it, so every
// SurfaceRecord pointer handed out earlier is invalid after this.
int32_t FrameManager::FreeRecords() {
    AlignedFree(block_);
    AlignedFree(view0_);
    AlignedFree(view1_);
    block_ = nullptr;
    view0_ = view1_ = nullptr;
    records_per_view_ = 0;
    views_allocated_ = 0;
    round_robin_ = -1;
    return 0;
}

void FrameManager::SetUpRecord(SurfaceRecord* r, uint32_t surface, uint32_t view) {
    // The link to the paired record has to outlive the memset, as ResetManager sets it just once,
    // at allocation.
    SurfaceRecord* other = r->other_view;
    std::memset(r, 0, sizeof(*r));
    r->width = width_;
    r->height = height_;
    r->surface_index = surface;
    r->view = view;
    r->other_view = other;
    r->time = -1;
    r->DOC = PictureParallel() ? -10 : -1;
    // 0 is a valid frame_num and long-term index, so the zeroes left by the memset would look like
    // real values; -1 matches neither.
    for (int s = 0; s < 3; ++s) r->FrameNum[s] = r->LongTermFrameIdx[s] = -1;
}

int32_t TwoViewOutputDelay(int32_t records_per_view, int32_t num_ref_frames) {
    // When a picture starts, a view's records hold its references, the pictures waiting
    // for output (fewer than the delay), the new picture and the one the host shows: the
    // deepest delay they leave room for, at least 3 and at most the single view's 5. A
    // stream of hierarchical B pictures three levels deep comes out in order only with 4,
    // which ten records per view give beside 5 references.
    return std::clamp(records_per_view - num_ref_frames - 1, 3, 5);
}

// Takes one of three ways: the same picture size keeps the records and their contents, a new size
// with the same record count reuses the memory, and anything else frees and allocates anew. The
// last way ends all pictures still waiting for output.
int32_t FrameManager::ResetManager(uint32_t width_mbs, uint32_t height_mbs, uint32_t max_frame_num,
                                   int32_t num_ref_frames, uint32_t config_bitstream_raw) {
    const bool two_view = TwoViewOutput();
    const uint32_t views = NumViews();
    // The surfaces are split evenly between the views: 20 surfaces for two views make 10 records
    // per view.
    const int32_t per_view = two_view ? surface_count_ / int32_t(views) : surface_count_;
    if (two_view) output_delay_ = TwoViewOutputDelay(per_view, num_ref_frames);
    max_frame_num_ = int32_t(max_frame_num);
    max_ref_frames_ = num_ref_frames;
    const int16_t w = int16_t(width_mbs), h = int16_t(height_mbs);
    for (SurfaceRecord& g : gap_records_) g.flags = 0;
    // The picture-parallel decoder sets its records up anew at every sequence.
    if (records_per_view_ > 0 && w == width_ && h == height_ && !PictureParallel()) {
        if (num_ref_frames >= 8) output_delay_ = 4;
        // Comes after the rule for 8 or more references, so the two-view delay wins when both
        // apply.
        if (two_view) output_delay_ = TwoViewOutputDelay(per_view, num_ref_frames);
        return 0;
    }
    width_ = w;
    height_ = h;
    if (records_per_view_ > 0 && per_view == records_per_view_ && views == views_allocated_) {
        // Same surfaces, another picture size: a record the host holds or whose picture
        // still waits to be shown stays as it is (its own size, no reference marks)
        // until it comes back; every other record is set up for the new size now.
        for (uint32_t v = 0; v < views; ++v) {
            for (int32_t i = 0; i < records_per_view_; ++i) {
                SurfaceRecord* r = record(v, i);
                // Three cases wait: held by the host, both fields decoded, or a hidden picture
                // with at least one field decoded.
                const bool waiting = (r->flags & kSurfHeld) || (r->flags & kSurfComplete) == kSurfComplete ||
                                     ((r->flags & kSurfNotShown) && (r->flags & kSurfComplete));
                if (waiting) {
                    // Pictures of the new sequence must not predict from it, but it still has to
                    // be shown. The retired mark makes GetOutputFrame give it out first and lasts
                    // until SetUpRecord wipes it when the record is next taken.
                    r->flags &= ~uint32_t(kSurfAnyRef);
                    r->retired = 1;
                } else {
                    SetUpRecord(r, r->surface_index, v);
                }
            }
        }
        last_decode_slot_ = -1;
        return 0;
    }
    FreeRecords();
    // With no surfaces this still succeeds: records_per_view_ stays 0, the loops over records do
    // nothing and GetDecPicture answers kFmNoRecord.
    if (per_view <= 0) return 0;
    view0_ = reinterpret_cast<SurfaceRecord**>(AlignedAlloc(uint32_t(per_view) * sizeof(SurfaceRecord*)));
    if (views > 1)
        view1_ = reinterpret_cast<SurfaceRecord**>(AlignedAlloc(uint32_t(per_view) * sizeof(SurfaceRecord*)));
    block_ = reinterpret_cast<SurfaceRecord*>(
        AlignedAlloc(uint32_t(views) * uint32_t(per_view) * sizeof(SurfaceRecord)));
    if (!view0_ || !block_ || (views > 1 && !view1_)) {
        FreeRecords();
        return kFmOutOfMemory;
    }
    // Set after the allocations have succeeded, so a non-zero count means that the pointer tables
    // exist.
    records_per_view_ = per_view;
    views_allocated_ = views;
    for (int32_t i = 0; i < per_view; ++i) {
        view0_[i] = &block_[i];
        SetUpRecord(view0_[i], uint32_t(i), 0);
        if (views > 1) {
            view1_[i] = &block_[per_view + i];
            // Second-view surfaces follow the base view's: with 10 records per view, slot 3 of
            // view 1 is surface 13. In the base view slot and surface index are equal, which the
            // other methods rely on.
            SetUpRecord(view1_[i], uint32_t(per_view + i), 1);
            view0_[i]->other_view = view1_[i];
            view1_[i]->other_view = view0_[i];
        }
    }
    (void)config_bitstream_raw;  // side tables belong to the host macroblock layer
    return 0;
}

int32_t FrameManager::GetFreeSurface(uint32_t* surface) {
    for (int32_t i = 0; i < records_per_view_; ++i) {
        SurfaceRecord* r = view0_[i];
        if (r->flags != 0) continue;
        // A record retired by a size change still has its old width and height, so it is set up
        // before it is lent.
        if (r->retired) SetUpRecord(r, r->surface_index, 0);
        r->flags = kSurfHeld;
        *surface = r->surface_index;
        return 0;
    }
    return kFmNoFreeSurface;
}

int32_t FrameManager::ReleaseSurface(uint32_t surface) {
    // Clears all flags, reference marks included, unlike EndOutputFrame. Surfaces of the second
    // view lie beyond the range and are ignored.
    if (surface < uint32_t(records_per_view_)) view0_[surface]->flags = 0;
    return 0;
}

void FrameManager::TakeRecord(SurfaceRecord* r, int32_t doc) {
    // Must come first, as SetUpRecord wipes the flags and DOC that are written below.
    if (r->retired) SetUpRecord(r, r->surface_index, r->view);
    for (int s = 0; s < 3; ++s) r->FrameNum[s] = r->LongTermFrameIdx[s] = -1;
    // Being decoded: neither lent to the host nor taken by another picture until the
    // picture ends.
    r->flags = (r->flags & ~uint32_t(kSurfNotShown)) | kSurfBeingDecoded;
    r->time = -1;
    r->DOC = doc;
    last_decode_slot_ = int32_t(r->surface_index);
}

// Searches once round from start: with 4 records and start 3 the order is 3, 0, 1, 2. The slot
// shown last is passed over because its surface may still be on screen, so null can be returned
// although that one is free.
SurfaceRecord* FrameManager::FindFreeFrom(int32_t start) {
    for (int32_t k = 0; k < records_per_view_; ++k) {
        int32_t i = (start + k) % records_per_view_;
        SurfaceRecord* r = view0_[i];
        if (IsFreeRecord(*r) && i != last_output_index_) return r;
    }
    return nullptr;
}

// Undoes the advance of a failed search so that a retry starts at the same slot. Adding the count
// first keeps the remainder from going negative: with 4 records, 0 goes back to 3.
int32_t FrameManager::StepBack() {
    if (records_per_view_ > 0) round_robin_ = (round_robin_ + records_per_view_ - 1) % records_per_view_;
    return kFmNoRecord;
}

int32_t FrameManager::GetDecPicturePictureParallel(SurfaceRecord** out, uint8_t s, int32_t doc) {
    // Both fields of a frame share one even DOC: 6 and 7 both give 6.
    const int32_t d = doc & ~1;
    if (s != kFrame) {
        // A second field joins the record of its first field.
        for (int32_t i = 0; i < records_per_view_; ++i) {
            SurfaceRecord* r = view0_[i];
            // The first field may still be decoding when the second one starts, so
            // kSurfBeingDecoded is accepted as well as a decoded field.
            if (r->DOC != d || !(r->flags & kSurfBeingDecoded || r->flags & kSurfComplete)) continue;
            if (r->flags & kFieldDecoded[s]) continue;
            r->FrameNum[s] = r->LongTermFrameIdx[s] = -1;
            r->flags |= kSurfBeingDecoded;
            *out = r;
            return 0;
        }
    }
    round_robin_ = (round_robin_ + 1) % records_per_view_;
    SurfaceRecord* at_last_output = nullptr;
    for (int32_t k = 0; k < records_per_view_; ++k) {
        const int32_t i = (round_robin_ + k) % records_per_view_;
        SurfaceRecord* r = view0_[i];
        if (r->flags != 0) continue;
        if (i == last_output_index_) {
            // Kept as a last resort, used when no other record is free.
            at_last_output = r;
            continue;
        }
        TakeRecord(r, d);
        *out = r;
        return 0;
    }
    if (!at_last_output) return kFmNoRecord;
    // The surface the host has just returned may still be on show: give it a moment.
    Sleep(20);
    TakeRecord(at_last_output, d);
    *out = at_last_output;
    return 0;
}

// Tries the cases in order: a second view joins its base picture, a second field joins its first,
// and otherwise a new record is sought. kFmNoRecord tells the caller that none is available now;
// StepBack has then restored the search position.
int32_t FrameManager::GetDecPicture(SurfaceRecord** out, uint8_t s, uint32_t, int32_t doc, uint32_t view) {
    if (PictureParallel()) return records_per_view_ > 0 ? GetDecPicturePictureParallel(out, s, doc) : kFmNoRecord;
    // Clearing bit 1 lets a second field find its first: a field with doc 6 looks for DOC 4. With
    // view 1 and doc 7, the base picture sought is 4 and the DOC stored is 5.
    const int32_t d = doc & ~2;
    if (records_per_view_ <= 0) return kFmNoRecord;
    // A second view joins the base-view picture of its access unit.
    if (view == 1 && view1_) {
        for (int32_t i = 0; i < records_per_view_; ++i) {
            SurfaceRecord* base = view0_[i];
            if (base->DOC != (doc & ~3)) continue;
            SurfaceRecord* r = view1_[i];
            r->FrameNum[s] = base->FrameNum[s];
            r->POC[s] = base->POC[s];
            const uint32_t not_shown = base->flags & kSurfNotShown;
            // A bottom field keeps part of the record's flags, as the top field may be there
            // already; a top field or frame starts afresh. kSurfNotShown follows the base picture
            // so that the pair is hidden together.
            r->flags = (s == kBottomField ? (r->flags & 0x2D8u) | not_shown : not_shown) | kSurfBeingDecoded;
            r->DOC = d;
            r->LongTermFrameIdx[s] = -1;
            *out = r;
            return 0;
        }
    }
    // A second field joins the first field of the other parity.
    if (s != kFrame && (doc & 3) != 0) {
        const uint32_t other = kFieldDecoded[3 - s], own = kFieldDecoded[s];
        for (int32_t i = 0; i < records_per_view_; ++i) {
            SurfaceRecord* r = view0_[i];
            // Wanted is a record with the opposite field decoded and this one still missing. In
            // output order the first such record is joined without comparing DOC.
            if ((r->flags & other) == 0 || (r->flags & own) != 0) continue;
            if (decode_order_output_ && r->DOC != d) {
                r->flags = 0;  // an unpaired field of an earlier frame is dropped
                continue;
            }
            r->FrameNum[s] = r->LongTermFrameIdx[s] = -1;
            r->flags |= kSurfBeingDecoded;
            last_decode_slot_ = i;
            *out = r;
            return 0;
        }
    }
    round_robin_ = (round_robin_ + 1) % records_per_view_;
    if (s != kFrame) {
        // A first field: an unpaired field met on the way is complete and not shown.
        for (int32_t i = 0; i < records_per_view_; ++i)
            if (OneFieldDecoded(view0_[i]->flags)) view0_[i]->flags |= kSurfComplete | kSurfNotShown;
        if (SurfaceRecord* r = FindFreeFrom(round_robin_)) {
            TakeRecord(r, d);
            *out = r;
            return 0;
        }
        // A first field does not push an older picture out, as a frame may below; the caller has
        // to try again.
        return StepBack();
    }
    if (TwoViewOutput()) {
        SurfaceRecord* best = nullptr;
        for (int32_t i = 0; i < records_per_view_; ++i) {
            SurfaceRecord* r = view0_[i];
            // Takes the free record with the lowest output count instead of going round robin;
            // counts of 1 << 30 and above are left out.
            if (IsFreeRecord(*r) && r->POC[0] < (1 << 30) && (!best || r->POC[0] < best->POC[0])) best = r;
        }
        if (best) {
            if (best->retired) SetUpRecord(best, best->surface_index, 0);
            best->flags = (best->flags & ~uint32_t(kSurfNotShown)) | kSurfBeingDecoded;
            best->time = -1;
            best->DOC = d;
            last_decode_slot_ = int32_t(best->surface_index);
            *out = best;
            return 0;
        }
    } else if (SurfaceRecord* r = FindFreeFrom(round_robin_)) {
        TakeRecord(r, d);
        *out = r;
        return 0;
    }
    // No free record: wait while the host holds one or enough pictures wait for output;
    // otherwise the oldest picture gives its record up.
    int32_t waiting = 0;
    for (int32_t i = 0; i < records_per_view_; ++i) {
        const uint32_t f = view0_[i]->flags;
        if (f & kSurfHeld) return StepBack();
        if ((f & kSurfComplete) == kSurfComplete || (f & kSurfNotShown)) ++waiting;
    }
    // GetOutputFrame holds pictures back until output_delay_ of them wait. With a delay of 5 and 4
    // waiting, nothing would be given out and waiting would free no record, so one is taken by
    // force.
    if (decode_order_output_ ? waiting > 0 : waiting >= output_delay_) return StepBack();
    SurfaceRecord* oldest = nullptr;
    for (int32_t i = 0; i < records_per_view_; ++i) {
        SurfaceRecord* r = view0_[i];
        // Retired pictures are spared, as they are still to be shown; if there is no other record
        // the caller waits.
        if (!r->retired && (!oldest || r->DOC < oldest->DOC)) oldest = r;
    }
    if (!oldest) return StepBack();
    if (oldest->flags & kSurfAnyRef)
        TraceLog(3, "[HW] GetDecPicture: no free surface, the reference picture DOC=%d gives its surface up",
                 oldest->DOC);
    // TakeRecord keeps most flags, so without this the old picture's decoded and reference bits
    // would pass to the new one.
    oldest->flags = 0;
    TakeRecord(oldest, d);
    *out = oldest;
    return 0;
}

uint32_t FrameManager::CountSurfaces(uint32_t* total, uint32_t* ready) const {
    uint32_t held = 0, complete = 0;
    for (int32_t i = 0; i < records_per_view_; ++i) {
        const uint32_t f = view0_[i]->flags;
        // A record the host holds counts as held alone, even when its decoded bits are set, so the
        // two counts do not overlap.
        if (f & kSurfHeld)
            ++held;
        else if ((f & kSurfComplete) == kSurfComplete)
            ++complete;
    }
    *total = uint32_t(records_per_view_);
    *ready = complete;
    return held;
}

// A picture the host holds does not qualify. Hidden pictures do, so that they pass through output
// too: in output order one decoded field is enough, in decode order both are needed, and
// picture-parallel decoding asks just that decoding has ended. With two views both records must
// qualify.
bool FrameManager::IsOutputCandidate(int32_t slot, bool decode_order) const {
    const bool picture_parallel = PictureParallel();
    auto meets = [decode_order, picture_parallel](uint32_t f) {
        if (f & kSurfHeld) return false;
        if ((f & kSurfComplete) == kSurfComplete) return true;
        if (picture_parallel) return (f & kSurfNotShown) && !(f & kSurfBeingDecoded);
        return !decode_order && (f & kSurfNotShown) && (f & kSurfComplete);
    };
    if (!meets(view0_[slot]->flags)) return false;
    return !TwoViewOutput() || !view1_ || meets(view1_[slot]->flags);
}

void FrameManager::SetAsideOldUnpairedFields() {
    int32_t newest = INT32_MIN;
    for (int32_t i = 0; i < records_per_view_; ++i) newest = std::max(newest, view0_[i]->DOC);
    for (int32_t i = 0; i < records_per_view_; ++i) {
        SurfaceRecord* r = view0_[i];
        // With 20 as the newest DOC, a lone field at 14 is set aside, while one at 16 is left,
        // since its second field may still come.
        if (OneFieldDecoded(r->flags) && !(r->flags & kSurfBeingDecoded) && r->DOC < newest - 4)
            r->flags |= kSurfNotShown;
    }
}

// Chooses the earliest candidate, by DOC in decode order or else by POC[0], and marks it held
// until EndOutputFrame. When draining with no candidate left it returns 0 with *out null, so
// callers must test the pointer as well as the result.
int32_t FrameManager::GetOutputFrame(SurfaceRecord** out, uint32_t drain, int32_t* remaining) {
    if (PictureParallel()) SetAsideOldUnpairedFields();
    const bool decode_order = decode_order_output_ != 0;
    const bool two_view = TwoViewOutput() && view1_;
    auto before = [decode_order](const SurfaceRecord* a, const SurfaceRecord* b) {
        return decode_order ? a->DOC < b->DOC : a->POC[0] < b->POC[0];
    };
    int32_t count = 0;
    SurfaceRecord* chosen = nullptr;
    SurfaceRecord* retired = nullptr;  // pictures of an earlier sequence go first
    for (int32_t i = 0; i < records_per_view_; ++i) {
        if (!IsOutputCandidate(i, decode_order)) continue;
        SurfaceRecord* r = view0_[i];
        ++count;
        if (!chosen || before(r, chosen)) chosen = r;
        if (r->retired && (!retired || before(r, retired))) retired = r;
    }
    // Order counts of different sequences cannot be compared, so pictures left from the earlier
    // one go first and without the delay.
    if (retired) {
        chosen = retired;
    } else {
        const int32_t needed = decode_order ? 2 : output_delay_;
        // With a delay of 4, three waiting pictures give nothing; the fourth lets the lowest count
        // out, as a later picture could still have preceded it until then. Draining lifts the
        // limit.
        if (count < needed && !drain) {
            *out = nullptr;
            *remaining = count;
            return kFmNoOutput;
        }
        if (two_view && drain && count == 1 && !PictureParallel()) Sleep(decode_order ? 100 : 60);
        if (two_view && decode_order && chosen) {
            // A picture whose second view never completed is given up, not shown.
            SurfaceRecord* oldest = nullptr;
            for (int32_t i = 0; i < records_per_view_; ++i) {
                SurfaceRecord* r = view0_[i];
                if ((r->flags & kSurfComplete) == kSurfComplete && (!oldest || r->DOC < oldest->DOC)) oldest = r;
            }
            if (oldest && oldest->DOC < chosen->DOC) {
                oldest->flags |= kSurfNotShown;
                // Marking the second view complete lets the pair pass IsOutputCandidate, so a
                // later call can give it out and its record is not blocked for good.
                if (oldest->other_view) oldest->other_view->flags |= kSurfComplete | kSurfNotShown;
            }
        }
    }
    *out = chosen;
    *remaining = chosen ? count - 1 : 0;
    if (chosen) chosen->flags |= kSurfHeld;
    return 0;
}

int32_t FrameManager::EndOutputFrame(uint32_t surface) {
    if (surface < uint32_t(records_per_view_)) {
        // Reference marks stay, so a picture already shown can still be predicted from, and its
        // record is not reused while they last.
        view0_[surface]->flags &= ~uint32_t(kSurfHeld | kSurfComplete);
        if (view1_) view1_[surface]->flags &= ~uint32_t(kSurfHeld | kSurfComplete);
    }
    // FindFreeFrom passes this slot over. An index beyond the records matches no slot and so
    // excludes none.
    last_output_index_ = int32_t(surface);
    return 0;
}

int32_t FrameManager::Reset() {
    // Held surfaces lose their mark too. With round_robin_ at -1 the next search begins at slot 0.
    for (int32_t i = 0; i < records_per_view_; ++i) view0_[i]->flags = 0;
    last_decode_slot_ = -1;
    round_robin_ = -1;
    return 0;
}

// Decoded bits stay, so pictures waiting for output are still shown. The gap records lose all
// their flags, as they have no picture to show.
int32_t FrameManager::UnmarkAllReferences() {
    for (uint32_t v = 0; v < views_allocated_; ++v)
        for (int32_t i = 0; i < records_per_view_; ++i) record(v, i)->flags &= ~uint32_t(kSurfAnyRef);
    for (SurfaceRecord& g : gap_records_) g.flags = 0;
    return 0;
}

// Hides the references without unmarking them, so decoding can go on predicting from them.
int32_t FrameManager::DisableDisplayBuffer() {
    for (int32_t i = 0; i < records_per_view_; ++i)
        if (view0_[i]->flags & kSurfAnyRef) view0_[i]->flags |= kSurfNotShown;
    return 0;
}

// The list comes in slot order, unsorted, and needs room for records_per_view_ entries. The limit
// is exclusive: passing the current picture's DOC leaves that picture out. Gap records are not
// collected.
void FrameManager::CollectRefPictures(SurfaceRecord** list, uint32_t* count, uint32_t view,
                                      int32_t below_doc) const {
    *count = 0;
    if (view >= views_allocated_) return;
    for (int32_t i = 0; i < records_per_view_; ++i) {
        const SurfaceRecord* r = record(view, i);
        if ((r->flags & kSurfAnyRef) && r->DOC < below_doc) list[(*count)++] = record(view, i);
    }
}

// Covers the given view and those above it: 0 clears both views, 1 the second view alone.
int32_t FrameManager::MarkAllUnusedForReference(uint32_t view) {
    for (uint32_t v = view; v < views_allocated_; ++v)
        for (int32_t i = 0; i < records_per_view_; ++i) record(v, i)->flags &= ~uint32_t(kSurfAnyRef);
    for (SurfaceRecord& g : gap_records_)
        if (g.view >= view) g.flags = 0;
    return 0;
}

// With the flag set, pictures not yet shown are dropped and just the host's hold survives.
// Otherwise they stay, but order counts restart at an IDR picture, so theirs have to be lowered
// for them to come out ahead of it.
int32_t FrameManager::PrepareIdrOutput(uint32_t no_output_of_prior_pics_flag, uint32_t view) {
    if (view >= views_allocated_) return 0;
    if (no_output_of_prior_pics_flag) {
        for (int32_t i = 0; i < records_per_view_; ++i) record(view, i)->flags &= kSurfHeld;
        return 0;
    }
    // The slot is -1 after a Reset or a change of size, and null is passed then.
    const bool last = last_decode_slot_ >= 0 && last_decode_slot_ < records_per_view_;
    LowerEarlierPocs(view, last ? record(view, last_decode_slot_) : nullptr);
    return 0;
}
