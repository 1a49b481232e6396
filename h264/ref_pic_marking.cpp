/*
 * Decides which fields of a view stay references after a picture is decoded, by changing the
 * reference and long_term bits of its frames. MarkIdrPicture, SlidingWindow and
 * ApplyMemoryManagement remove or convert earlier references, while MarkCurrentPicture adds the
 * current picture. An operation 6 is only reported in the outcome, and the caller has to hand it
 * to MarkCurrentPicture. MaxLongTermFrameIdx is carried between pictures in the caller's
 * RefMarkingState. FrameNumGapFrames stands apart and works on numbers alone.
 */
#include "h264/ref_pic_marking.h"

#include <algorithm>

#include "h264/ref_pic_lists.h"

namespace {

uint32_t FramesOf(RefPicView view) { return std::min(view.count, kMaxRefViewFrames); }

uint8_t ShortTermBits(const RefPicFrame& f) { return uint8_t(f.reference & ~f.long_term); }
uint8_t LongTermBits(const RefPicFrame& f) { return uint8_t(f.reference & f.long_term); }

// The reference bits must be reduced first: clearing long_term before that would turn the
// long-term fields into short-term ones.
void DropLongTerm(RefPicFrame* f) {
    f->reference = ShortTermBits(*f);
    f->long_term = 0;
}

// A short-term picture of the view by picture number: in a frame picture a frame whose
// two fields are short-term, in a field picture a field (of a frame, the top first).
// False when there is none.
// either_wrap: a frame_num matches as it is and less MaxFrameNum.
bool FindShortTerm(RefPicView view, const RefCurrentPicture& cur, bool either_wrap, int64_t pic_num, uint32_t* frame,
                   uint8_t* bit) {
    const uint32_t structure = cur.structure;
    const int64_t max = cur.MaxFrameNum;
    for (uint32_t k = 0; k < FramesOf(view); ++k) {
        const RefPicFrame& f = view.frames[k];
        // The picture numbers of f's frame or field s, with the other wrap when asked.
        auto named = [&](uint32_t s) {
            // PicNum holds the one wrap that fits the current frame_num. With MaxFrameNum 16,
            // current 2 and a frame of frame_num 14, that is -2; either_wrap lets 14 match as
            // well.
            if (f.PicNum[s] == pic_num) return true;
            if (!either_wrap) return false;
            const int64_t same = s == structure ? 1 : 0;
            const int64_t n = f.frame_num;
            return s == kRefFrame ? (n == pic_num || n - max == pic_num)
                                  : (2 * n + same == pic_num || 2 * (n - max) + same == pic_num);
        };
        if (structure == kRefFrame) {
            if (f.reference == kRefBothBits && !f.long_term && named(0)) {
                *frame = k;
                *bit = kRefBothBits;
                return true;
            }
            continue;
        }
        for (uint8_t s : {kRefTopField, kRefBottomField}) {
            if ((ShortTermBits(f) & s) && named(s)) {
                *frame = k;
                *bit = s;
                return true;
            }
        }
    }
    return false;
}

// Frees long_term_frame_idx for the picture about to take it: a frame or pair that
// holds it is no long-term reference any more; a single field that holds it neither,
// unless it belongs to keep_frame (the frame the new long-term field is part of).
void FreeLongTermFrameIdx(RefPicView view, uint32_t idx, uint32_t keep_frame) {
    for (uint32_t k = 0; k < FramesOf(view); ++k) {
        RefPicFrame& f = view.frames[k];
        if (!LongTermBits(f) || f.LongTermFrameIdx != idx) continue;
        // The sibling of a new long-term field shares its index and must survive. A frame with
        // both fields long-term is dropped even when it is keep_frame.
        if (LongTermBits(f) != kRefBothBits && k == keep_frame) continue;
        DropLongTerm(&f);
    }
}

// A field counts in doubled numbers with 1 added for its own parity, matching PicNum as
// DerivePicNums fills it.
int64_t CurrPicNum(const RefCurrentPicture& p) {
    return p.structure == kRefFrame ? int64_t(p.frame_num) : 2 * int64_t(p.frame_num) + 1;
}

}  // namespace

void MarkIdrPicture(RefPicView view, const RefMarkingPicture& pic, bool long_term_reference_flag,
                    RefMarkingState* state) {
    for (uint32_t k = 0; k < FramesOf(view); ++k) {
        // The current frame is skipped so that a second field does not erase the marks of the
        // first.
        if (k == pic.current) continue;
        view.frames[k].reference = 0;
        view.frames[k].long_term = 0;
    }
    state->MaxLongTermFrameIdx = long_term_reference_flag ? 0 : -1;
}

// Works out the wrapped frame numbers itself, so DerivePicNums need not have run. At most one
// frame loses its short-term fields per call, even when the window is exceeded by more.
bool SlidingWindow(RefPicView view, const RefMarkingPicture& pic, const RefMarkingPolicy& policy) {
    uint32_t short_term = 0, long_term = 0;
    uint32_t oldest = kNoRefFrame;
    int64_t oldest_wrap = 0;
    for (uint32_t k = 0; k < FramesOf(view); ++k) {
        const RefPicFrame& f = view.frames[k];
        if (k == pic.current) continue;
        if (LongTermBits(f)) ++long_term;
        if (!ShortTermBits(f)) continue;
        ++short_term;
        const int64_t wrap = f.frame_num > pic.picture.frame_num ? int64_t(f.frame_num) - pic.picture.MaxFrameNum
                                                                 : int64_t(f.frame_num);
        // With MaxFrameNum 16, current 2 and frames 14, 15 and 1, the wrapped values are -2, -1
        // and 1, so 14 is removed. On a tie the first in view order goes.
        if (oldest == kNoRefFrame || wrap < oldest_wrap) {
            oldest = k;
            oldest_wrap = wrap;
        }
    }
    const uint32_t frames = short_term + long_term, window = std::max(pic.max_num_ref_frames, 1u);
    // Long-term frames fill the window but cannot be slid out, so nothing happens when no
    // short-term field is left.
    if (oldest == kNoRefFrame || frames < window || (frames > window && !policy.window_slides_when_over))
        return false;
    // A long-term field in the same frame stays a reference.
    view.frames[oldest].reference = LongTermBits(view.frames[oldest]);
    return true;
}

void ResetCurrentAfterMmco5(RefPicFrame* f, uint32_t structure) {
    if (structure == kRefFrame) {
        // Counts 20 and 21 become 0 and 1: the distance between the fields is kept, and the
        // smaller one, now 0, is the frame's PicOrderCnt.
        const int32_t temp = std::min(f->FieldOrderCnt[0], f->FieldOrderCnt[1]);
        f->FieldOrderCnt[0] -= temp;
        f->FieldOrderCnt[1] -= temp;
        f->PicOrderCnt = 0;
    } else {
        f->FieldOrderCnt[structure - 1] = 0;
        f->PicOrderCnt = 0;
    }
    f->frame_num = 0;
}

RefMarkingOutcome ApplyMemoryManagement(RefPicView view, const RefMarkingPicture& pic, const RefMarkingOp* ops,
                                        uint32_t n, const RefMarkingPolicy& policy, RefMarkingState* state) {
    RefMarkingOutcome out{};
    // FindShortTerm and operation 2 compare against these numbers, so they must be derived before
    // the loop.
    DerivePicNums(view, pic.picture);
    const uint32_t structure = pic.picture.structure;
    const bool field = structure != kRefFrame;
    const bool missing_ends = field ? policy.missing_field_ends_list : policy.missing_frame_ends_list;
    uint32_t i = 0;
    for (; i < n; ++i) {
        const RefMarkingOp& op = ops[i];
        const uint32_t code = op.memory_management_control_operation;
        if (code == 0 || code > 6) break;
        if (code == 1 || code == 3) {
            // With frame_num 5 and a coded difference of 1, a frame picture looks for 5 - 2 = 3. A
            // field picture looks for 11 - 2 = 9, the field of the same parity in frame 4.
            const int64_t pic_num_x = CurrPicNum(pic.picture) - (int64_t(op.difference_of_pic_nums_minus1) + 1);
            uint32_t frame = kNoRefFrame;
            uint8_t bit = 0;
            const bool found = FindShortTerm(view, pic.picture, policy.pic_num_either_wrap, pic_num_x, &frame, &bit);
            // The index is freed even when no picture was found. It has to happen before the new
            // mark is set, or a frame just made long-term would lose its own mark.
            if (code == 3) FreeLongTermFrameIdx(view, op.long_term_frame_idx, found ? frame : kNoRefFrame);
            if (!found) {
                out.missed_picture = true;
                if (missing_ends) break;
                continue;
            }
            RefPicFrame& f = view.frames[frame];
            if (code == 1) {
                f.reference &= uint8_t(~bit);
                continue;
            }
            f.long_term |= bit;
            f.LongTermFrameIdx = op.long_term_frame_idx;
        } else if (code == 2) {
            const int64_t num = op.long_term_pic_num;
            for (uint32_t k = 0; k < FramesOf(view); ++k) {
                RefPicFrame& f = view.frames[k];
                if (!field) {
                    if (f.reference == kRefBothBits && f.long_term == kRefBothBits && f.LongTermPicNum[0] == num) {
                        DropLongTerm(&f);
                        break;
                    }
                    continue;
                }
                uint8_t hit = 0;
                for (uint8_t s : {kRefTopField, kRefBottomField})
                    if (!hit && (LongTermBits(f) & s) && f.LongTermPicNum[s] == num) hit = s;
                if (!hit) continue;
                // Only the matched field is cleared. DropLongTerm would also take the other field
                // if that is long-term.
                f.reference &= uint8_t(~hit);
                f.long_term &= uint8_t(~hit);
                break;
            }
        } else if (code == 4) {
            // MaxLongTermFrameIdx = max_long_term_frame_idx_plus1 - 1, "no long-term frame
            // indices" (-1) for 0: long-term frames above it go, compared signed.
            state->MaxLongTermFrameIdx =
                int32_t(std::min<int64_t>(int64_t(op.max_long_term_frame_idx_plus1) - 1, INT32_MAX));
            for (uint32_t k = 0; k < FramesOf(view); ++k) {
                RefPicFrame& f = view.frames[k];
                if (LongTermBits(f) && int64_t(f.LongTermFrameIdx) > state->MaxLongTermFrameIdx) DropLongTerm(&f);
            }
        } else if (code == 5) {
            // The current frame keeps the marks of its first field; its numbers are reset only
            // after the loop.
            for (uint32_t k = 0; k < FramesOf(view); ++k) {
                if (k == pic.current) continue;
                view.frames[k].reference = 0;
                view.frames[k].long_term = 0;
            }
            state->MaxLongTermFrameIdx = -1;
            out.mmco5 = true;
        } else {
            // The first field of the current frame may keep the index it already has.
            FreeLongTermFrameIdx(view, op.long_term_frame_idx, field ? pic.current : kNoRefFrame);
            out.current_long_term = true;
            out.current_long_term_frame_idx = op.long_term_frame_idx;
        }
    }
    out.ops_done = i;
    // A picture without a frame in the view, as for a gap, has nothing to reset.
    if (out.mmco5 && policy.mmco5_resets_current && pic.current < FramesOf(view))
        ResetCurrentAfterMmco5(&view.frames[pic.current], structure);
    return out;
}

void MarkCurrentPicture(RefPicView view, const RefMarkingPicture& pic, bool long_term, uint32_t long_term_frame_idx) {
    if (pic.current >= FramesOf(view)) return;
    RefPicFrame& f = view.frames[pic.current];
    const uint8_t bits = pic.picture.structure == kRefFrame ? kRefBothBits : uint8_t(pic.picture.structure);
    // The bits are added, so a second field joins the first instead of replacing it.
    f.reference |= bits;
    if (long_term) {
        f.long_term |= bits;
        f.LongTermFrameIdx = long_term_frame_idx;
    } else {
        // Clears an earlier long_term bit, which would otherwise make the new short-term field
        // count as long-term.
        f.long_term &= uint8_t(~bits);
    }
}

// With previous 14, current 3 and MaxFrameNum 16, the missing numbers are 15, 0, 1 and 2. A window
// of 2 skips the first two, so first is 1 and count is 2.
void FrameNumGapFrames(uint32_t prev_ref_frame_num, uint32_t frame_num, uint32_t MaxFrameNum,
                       uint32_t max_num_ref_frames, uint32_t* first, uint32_t* count) {
    *first = *count = 0;
    if (!MaxFrameNum) return;
    // Both numbers are reduced below MaxFrameNum so that the unsigned subtraction for missing
    // cannot go below zero.
    prev_ref_frame_num %= MaxFrameNum;
    frame_num %= MaxFrameNum;
    // Equal numbers need this exit, since the formula below would give MaxFrameNum - 1 missing
    // frames for them.
    if (frame_num == prev_ref_frame_num) return;
    const uint32_t missing = (frame_num + MaxFrameNum - prev_ref_frame_num - 1) % MaxFrameNum;
    // Frames beyond the sliding window would leave it again at once.
    const uint32_t window = std::max(max_num_ref_frames, 1u);
    const uint32_t skipped = missing > window ? missing - window : 0;
    *first = (prev_ref_frame_num + 1 + skipped) % MaxFrameNum;
    *count = missing - skipped;
}
