// Reference marking of the accelerated decoders on the frame manager's records, over
// the shared marking rules: the picture's view is handed to them and their marks are
// written back into the records' flags. What stays the frame manager's own: the output
// bookkeeping of an IDR picture and of memory_management_control_operation 5, the
// decoded bits, and the records of frames a gap in frame_num infers.
#include <algorithm>

#include "common/trace_log.h"
#include "dxva/frame_manager.h"
#include "h264/ref_pic_marking.h"

namespace {

constexpr uint32_t kFieldDecodedBits[3] = {kSurfComplete, kSurfTopDecoded, kSurfBottomDecoded};

// The view's marks of frame f back into its record (when the marking changed them).
void WriteBack(const RefPicFrame& f, const RefPicFrame& before, SurfaceRecord* r) {
    if (f.reference == before.reference && f.long_term == before.long_term &&
        f.LongTermFrameIdx == before.LongTermFrameIdx)
        return;
    uint32_t flags = r->flags & ~uint32_t(kSurfAnyRef);
    const uint8_t short_bits = uint8_t(f.reference & ~f.long_term), long_bits = uint8_t(f.reference & f.long_term);
    if (short_bits & kRefTopBit) flags |= kSurfShortTop;
    if (short_bits & kRefBottomBit) flags |= kSurfShortBottom;
    if (short_bits == kRefBothBits) flags |= kSurfShortFrame;
    if (long_bits & kRefTopBit) flags |= kSurfLongTop;
    if (long_bits & kRefBottomBit) flags |= kSurfLongBottom;
    if (long_bits == kRefBothBits) flags |= kSurfLongFrame;
    r->flags = flags;
    for (uint32_t s = 0; s < 3; ++s) {
        const uint8_t bit = s == 0 ? kRefBothBits : uint8_t(s);
        r->LongTermFrameIdx[s] = (long_bits & bit) == bit ? int32_t(f.LongTermFrameIdx) : -1;
    }
}

RefMarkingPolicy AccelMarkingPolicy(bool picture_parallel) {
    RefMarkingPolicy p;
    p.mmco5_resets_current = true;
    p.missing_frame_ends_list = picture_parallel;
    p.missing_field_ends_list = true;
    p.pic_num_either_wrap = true;
    p.window_slides_when_over = true;
    return p;
}

}  // namespace

uint32_t FrameManager::FillMarkingView(SurfaceRecord* current, uint32_t view, AccelRefView* v) {
    FillRefView(*this, view, INT32_MAX, v);
    for (uint32_t i = 0; i < v->count; ++i)
        if (v->records[i] == current) return i;
    if (!current || v->count >= kMaxRefViewFrames) return kNoRefFrame;
    v->frames[v->count] = ViewFrameOf(*current, kNoRefFrame);
    v->records[v->count] = current;
    return v->count++;
}

void FrameManager::LowerEarlierPocs(uint32_t view, const SurfaceRecord* except) {
    int32_t m = -1;
    for (int32_t i = 0; i < records_per_view_; ++i) {
        const SurfaceRecord* r = record(view, i);
        if ((r->flags & kSurfTopDecoded) && r->POC[1] > m) m = r->POC[1];
        if ((r->flags & kSurfBottomDecoded) && r->POC[2] > m) m = r->POC[2];
    }
    for (int32_t i = 0; i < records_per_view_; ++i) {
        SurfaceRecord* r = record(view, i);
        if (r == except) continue;
        for (int s = 0; s < 3; ++s) r->POC[s] -= m + 512;
    }
}

bool FrameManager::UpdateDPB(SurfaceRecord* r, uint32_t s, const PictureMarking& m, uint32_t view) {
    s = s < 3 ? s : 0;
    // A non-reference picture, and in the picture-parallel decoder a picture not shown
    // (dropped or damaged), only become decoded.
    if (!m.nal_ref_idc || (PictureParallel() && (r->flags & kSurfNotShown))) {
        MarkDecoded(r, s);
        return false;
    }
    if (view >= views_allocated_) view = 0;
    if (s == kFrame)
        r->FrameNum[1] = r->FrameNum[2] = r->FrameNum[0];
    else
        r->FrameNum[0] = std::max(r->FrameNum[1], r->FrameNum[2]);
    const uint32_t other = 3 - s;
    // The second field of a short-term reference frame joins it; no window runs.
    const bool second_of_short_pair = s != kFrame && (r->flags & kFieldDecodedBits[other]) &&
                                      (r->flags & (other == 1 ? kSurfShortTop : kSurfShortBottom)) &&
                                      r->FrameNum[1] == r->FrameNum[2];
    if (m.idr) {
        MarkAllUnusedForReference(view);
        PrepareIdrOutput(m.no_output_of_prior_pics_flag, view);
    }
    AccelRefView& v = marking_view_;
    const uint32_t c = FillMarkingView(r, view, &v);
    RefMarkingPicture pic{};
    pic.picture.structure = s;
    pic.picture.frame_num = uint32_t(std::max(r->FrameNum[s], 0));
    pic.picture.MaxFrameNum = uint32_t(max_frame_num_);
    pic.picture.PicOrderCnt = r->POC[s];
    pic.picture.DOC = r->DOC;
    pic.current = c;
    pic.max_num_ref_frames = uint32_t(std::max(max_ref_frames_, 0));
    RefPicFrame* before = marking_before_;
    std::copy(v.frames, v.frames + v.count, before);
    bool mmco5 = false;
    RefMarkingState marking_state;
    marking_state.MaxLongTermFrameIdx = MaxLongTermFrameIdx_;
    if (m.idr) {
        MarkIdrPicture(v.view(), pic, m.long_term_reference_flag != 0, &marking_state);
        MarkCurrentPicture(v.view(), pic, m.long_term_reference_flag != 0, 0);
    } else if (m.adaptive_ref_pic_marking_mode_flag) {
        RefMarkingOp ops[kMaxMarkingOps];
        const uint32_t n = std::min<uint32_t>(m.op_count, kMaxMarkingOps);
        for (uint32_t i = 0; i < n; ++i) {
            const MemoryManagementOp& o = m.ops[i];
            ops[i] = {o.memory_management_control_operation, o.difference_of_pic_nums_minus1, o.long_term_pic_num,
                      o.long_term_frame_idx, o.max_long_term_frame_idx_plus1};
        }
        const RefMarkingOutcome out =
            ApplyMemoryManagement(v.view(), pic, ops, n, AccelMarkingPolicy(PictureParallel()), &marking_state);
        if (out.missed_picture && s == kFrame && !PictureParallel()) TraceLog(3, "MMCO failed! DOC=%d", r->DOC);
        mmco5 = out.mmco5;
        // After adaptive marking the window runs too when the picture did not become
        // long-term (it removes nothing in a conforming stream).
        if (!out.current_long_term && !second_of_short_pair) SlidingWindow(v.view(), pic, AccelMarkingPolicy(PictureParallel()));
        MarkCurrentPicture(v.view(), pic, out.current_long_term, out.current_long_term_frame_idx);
    } else {
        if (!second_of_short_pair) SlidingWindow(v.view(), pic, AccelMarkingPolicy(PictureParallel()));
        MarkCurrentPicture(v.view(), pic, false, 0);
    }
    MaxLongTermFrameIdx_ = marking_state.MaxLongTermFrameIdx;
    for (uint32_t i = 0; i < v.count; ++i) WriteBack(v.frames[i], before[i], v.records[i]);
    if (mmco5 && c != kNoRefFrame) {
        // The picture counts as frame_num 0 with its order counts lowered by
        // tempPicOrderCnt; every earlier picture is output before it, as at an IDR picture.
        const RefPicFrame& f = v.frames[c];
        for (uint32_t k = 0; k < 3; ++k) r->FrameNum[k] = s == kFrame || k == s ? 0 : r->FrameNum[k];
        if (s == kFrame) r->FrameNum[0] = 0;
        r->POC[1] = f.FieldOrderCnt[0];
        r->POC[2] = f.FieldOrderCnt[1];
        r->POC[0] = s == kFrame ? std::min(r->POC[1], r->POC[2]) : r->POC[s];
        LowerEarlierPocs(view, r);
    }
    prev_ref_frame_num_ = mmco5 ? 0 : uint32_t(std::max(r->FrameNum[s], 0));
    MarkDecoded(r, s);
    return mmco5;
}

void FrameManager::InsertGapFrames(uint32_t frame_num, uint32_t view, int32_t doc) {
    uint32_t first = 0, count = 0;
    FrameNumGapFrames(prev_ref_frame_num_, frame_num, uint32_t(max_frame_num_), uint32_t(std::max(max_ref_frames_, 0)),
                      &first, &count);
    if (count == 0 || frame_num == (prev_ref_frame_num_ + 1) % uint32_t(std::max(max_frame_num_, 1))) return;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t fn = (first + k) % uint32_t(max_frame_num_);
        // A record without a surface: in the lists and the window, never output.
        SurfaceRecord* g = nullptr;
        for (SurfaceRecord& candidate : gap_records_)
            if (!(candidate.flags & kSurfAnyRef)) {
                g = &candidate;
                break;
            }
        if (!g) return;
        SetUpRecord(g, kNoSurface, view);
        for (int32_t& n : g->FrameNum) n = int32_t(fn);
        g->DOC = doc;
        AccelRefView& v = marking_view_;
        const uint32_t c = FillMarkingView(g, view, &v);
        RefMarkingPicture pic{};
        pic.picture.structure = kFrame;
        pic.picture.frame_num = fn;
        pic.picture.MaxFrameNum = uint32_t(max_frame_num_);
        pic.current = c;
        pic.max_num_ref_frames = uint32_t(std::max(max_ref_frames_, 0));
        RefPicFrame* before = marking_before_;
        std::copy(v.frames, v.frames + v.count, before);
        SlidingWindow(v.view(), pic, AccelMarkingPolicy(PictureParallel()));
        MarkCurrentPicture(v.view(), pic, false, 0);
        for (uint32_t i = 0; i < v.count; ++i) WriteBack(v.frames[i], before[i], v.records[i]);
        prev_ref_frame_num_ = fn;
    }
}
