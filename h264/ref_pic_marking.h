// Decoded reference picture marking over a RefPicView: IDR pictures, the sliding window,
// the memory_management_control_operation list (1 to 6, with the order counts that
// operation 5 resets) and the frames a gap in frame_num infers. The rules change only
// the view's marks (reference, long_term, LongTermFrameIdx) and, for operation 5, the
// current frame's numbers; what a decoder's buffer does besides (output order, freeing)
// stays with the decoder. The decoders differ in a few choices; RefMarkingPolicy names
// each.
#pragma once

#include <cstdint>

#include "h264/ref_pic_view.h"
#include "h264/slice_header.h"

// One memory_management_control_operation with the values it carries, as the slice
// header reader gives it.
using RefMarkingOp = MemoryManagementOp;

struct RefMarkingPolicy {
    // Operation 5 takes the current picture's order counts relative to its own
    // (tempPicOrderCnt) and its frame_num as 0 (true), or leaves them (false).
    bool mmco5_resets_current = true;
    // An operation 1 or 3 that names no short-term picture ends the list (true) or is
    // passed over (false): of a frame picture, of a field picture.
    bool missing_frame_ends_list = false;
    bool missing_field_ends_list = false;
    // Operations 1 and 3 match a picture's frame_num against picNumX both as it is and
    // less MaxFrameNum (true), or only as its FrameNumWrap for the current frame_num.
    bool pic_num_either_wrap = false;
    // The sliding window also slides when the frames are more than the window holds (a
    // damaged stream, or a sequence that lowered num_ref_frames without an IDR picture):
    // true; only when they fill it exactly: false.
    bool window_slides_when_over = false;
};

// What marking keeps from picture to picture: MaxLongTermFrameIdx, -1 for "no long-term
// frame indices".
struct RefMarkingState {
    int32_t MaxLongTermFrameIdx = -1;
};

// The picture being marked: view.frames[current] is its frame (with the first field's
// marks when it is a second field); kNoRefFrame for none (the frames of a gap).
struct RefMarkingPicture {
    RefCurrentPicture picture;  // structure, frame_num, MaxFrameNum (PicOrderCnt, DOC unused)
    uint32_t current;
    uint32_t max_num_ref_frames;
};

// An IDR picture: every other frame of the view is no reference any more;
// long_term_reference_flag gives MaxLongTermFrameIdx 0, else none.
void MarkIdrPicture(RefPicView view, const RefMarkingPicture& pic, bool long_term_reference_flag,
                    RefMarkingState* state);

// The sliding window: when the short-term and long-term frames (a pair with one field
// of each counts in both) reach Max(max_num_ref_frames, 1) (or pass it, as the policy
// says), the short-term fields of the frame with the smallest FrameNumWrap (relative to
// pic's frame_num; not the current frame) are no references any more. True when one was
// removed.
bool SlidingWindow(RefPicView view, const RefMarkingPicture& pic, const RefMarkingPolicy& policy);

// The result of the adaptive marking of a picture.
struct RefMarkingOutcome {
    bool mmco5;  // operation 5 was among the operations
    // Operation 6 made the current picture long-term with this index.
    bool current_long_term;
    uint32_t current_long_term_frame_idx;
    // An operation 1 or 3 named no short-term picture.
    bool missed_picture;
    // The operation that ended the list early (its index), or the count.
    uint32_t ops_done;
};

// The operations in order (at most n; an operation above 6 or 0 ends them). Picture
// numbers are derived for the picture first. With operation 5 and the policy's reset,
// the current frame's frame_num becomes 0 and its order counts are lowered by
// tempPicOrderCnt (ResetCurrentAfterMmco5).
RefMarkingOutcome ApplyMemoryManagement(RefPicView view, const RefMarkingPicture& pic, const RefMarkingOp* ops,
                                        uint32_t n, const RefMarkingPolicy& policy, RefMarkingState* state);

// tempPicOrderCnt of operation 5 applied to the current frame's counts: a frame's two
// field counts lose the smaller of them, a field's own count becomes 0. PicOrderCnt
// follows; frame_num becomes 0.
void ResetCurrentAfterMmco5(RefPicFrame* current, uint32_t structure);

// The current picture joins the view's references: a frame both fields, a field its own
// bit; long-term with long_term_frame_idx when asked.
void MarkCurrentPicture(RefPicView view, const RefMarkingPicture& pic, bool long_term,
                        uint32_t long_term_frame_idx);

// A gap in frame_num between the previous reference picture's and the current one:
// the frame_num values of the "non-existing" frames worth inferring, from *first, *count
// of them in order (frames the sliding window would drop again at once are left out).
// *count 0 when there is no gap.
void FrameNumGapFrames(uint32_t prev_ref_frame_num, uint32_t frame_num, uint32_t MaxFrameNum,
                       uint32_t max_num_ref_frames, uint32_t* first, uint32_t* count);
