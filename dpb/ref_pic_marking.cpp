// Decoded reference picture marking of the software decoder over the shared rules (IDR
// pictures, the sliding window, memory_management_control_operation lists, frame_num
// gaps), with what the buffer does besides (output order, emptied entries, the order
// counts of the records), and the short-term and long-term index lists.
#include <algorithm>
#include <climits>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/slice_header.h"
#include "dpb/ref_pic_manager.h"
#include "h264/ref_pic_marking.h"

namespace {

// Output keys of pictures moved ahead of a new sequence: below any picture order count
// a stream gives, in their old order.
constexpr int32_t kMovedOutputPocBase = INT32_MIN / 2;

}  // namespace

// Collects matching entries in pool order, so the result is ordered by entry index and not by
// picture number or age. The virtual tests decide membership; with field pairs one entry can be in
// both lists.
void ref_pic_manager::RebuildIndexList(uint32_t view, bool long_term) {
    if (!entries[view]) return;
    DpbEntry** list = long_term ? long_term_list[view] : short_term_list[view];
    uint32_t& count = long_term ? long_term_count[view] : short_term_count[view];
    const uint32_t old = count;
    uint32_t n = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
        DpbEntry* e = entries[view][i];
        if (long_term ? IsLongTermRef(e) : IsShortTermRef(e)) list[n++] = e;
    }
    count = n;
    // The old count may exceed list_capacity, so the larger of the two is cleared. With capacity
    // 4, old count 6 and 3 entries now, positions 3 to 5 become null and no stale pointer stays
    // behind.
    const uint32_t clear = std::min(std::max(list_capacity, old), entry_count);
    for (uint32_t i = n; i < clear; ++i) list[i] = nullptr;
}

void ref_pic_manager::RebuildShortTermList(uint32_t view) { RebuildIndexList(view, false); }

void ref_pic_manager::RebuildLongTermList(uint32_t view) { RebuildIndexList(view, true); }

void ref_pic_manager::RebuildIndexLists(uint32_t view) {
    RebuildShortTermList(view);
    RebuildLongTermList(view);
}

// Replaces output_poc with small consecutive keys. Waiting pictures with 8, 4 and 6 get the base
// plus 2, 0 and 1. Pictures moved by an earlier call already sort below the rest, so they keep
// their lead when the numbering restarts. Only output_poc changes; poc stays.
void ref_pic_manager::MoveWaitingAhead(uint32_t view, DpbEntry* except) {
    if (!entries[view]) return;
    DpbEntry* waiting[kMaxListCandidates];
    uint32_t n = 0;
    for (uint32_t i = 0; i < entry_count && n < kMaxListCandidates; ++i) {
        DpbEntry* e = entries[view][i];
        if (e != except && e->output_state == kOutputWaiting) waiting[n++] = e;
    }
    std::stable_sort(waiting, waiting + n, [](const DpbEntry* a, const DpbEntry* b) {
        return a->output_poc < b->output_poc;
    });
    for (uint32_t k = 0; k < n; ++k) waiting[k]->output_poc = kMovedOutputPocBase + int32_t(k);
}

// Brings entries and records in line with the marks the shared rules left in frames. Record flags
// are touched only for fields whose long-term state changed, which is found by comparing with the
// entry's old mask; the masks are therefore overwritten last.
void ref_pic_manager::KeepMarks(const RefPicFrame* frames, DpbEntry* const* owners, uint32_t n,
                                uint32_t structure) {
    for (uint32_t k = 0; k < n; ++k) {
        const RefPicFrame& f = frames[k];
        DpbEntry* e = owners[k];
        const uint32_t lost = e->long_term_mask & ~uint32_t(f.long_term);
        const uint32_t gained = f.long_term & ~e->long_term_mask;
        if (lost) {
            if (e->top_field && (lost & kTopFieldBit)) ClearLongTermFlag(e->top_field);
            if (e->bottom_field && (lost & kBottomFieldBit)) ClearLongTermFlag(e->bottom_field);
            // Losing one field is enough to clear the frame record's flag, since a frame is
            // long-term only while both its fields are.
            ClearLongTermFlag(e->frame);
        }
        if (gained) {
            const uint32_t idx = f.LongTermFrameIdx;
            // Frame marking gives every record the same index and number. Entries may lack field
            // records, hence the null check below.
            if (frame_mbs_only_flag || structure == kFramePicture) {
                for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field}) {
                    if (!p) continue;
                    p->LongTermFrameIdx = idx;
                    p->LongTermPicNum = int32_t(idx);
                    p->is_long_term = 1;
                }
            } else {
                for (uint32_t bit : {kTopFieldBit, kBottomFieldBit}) {
                    if (!(gained & bit)) continue;
                    PictureRecord* p = bit == kTopFieldBit ? e->top_field : e->bottom_field;
                    p->LongTermFrameIdx = idx;
                    // A field with the current picture's parity gets the odd number. With index 3
                    // and a bottom field as current picture, the bottom field becomes 7 and the
                    // top field 6.
                    p->LongTermPicNum = int32_t(2 * idx + (bit == structure ? 1 : 0));
                    p->is_long_term = 1;
                }
                // Tests the full new mask and not just the gained bits, so the frame record turns
                // long-term when the second field joins a first one marked earlier.
                if (f.long_term == kBothFields) {
                    e->frame->is_long_term = 1;
                    e->frame->LongTermPicNum = int32_t(idx);
                    e->frame->LongTermFrameIdx = idx;
                }
            }
            e->LongTermFrameIdx = idx;
        }
        e->ref_mask = f.reference;
        e->long_term_mask = f.long_term;
    }
}

// Describes the current picture to the shared rules. Its position stays kNoRefFrame when there is
// no current entry, as in gap filling, or when the entry is not among owners.
RefMarkingPicture ref_pic_manager::MarkingPicture(const DpbEntry* current, uint32_t structure, uint32_t frame_num,
                                                  DpbEntry* const* owners, uint32_t n) const {
    RefMarkingPicture mp{};
    mp.picture.structure = frame_mbs_only_flag ? kFramePicture : structure;
    mp.picture.frame_num = frame_num;
    mp.picture.MaxFrameNum = MaxFrameNum();
    mp.current = kNoRefFrame;
    for (uint32_t k = 0; current && k < n; ++k)
        if (owners[k] == current) mp.current = k;
    mp.max_num_ref_frames = num_ref_frames;
    return mp;
}

// Applies the shared window rule to the view's reference entries plus the current one, and writes
// marks back only if the rule reports a change. The window drops short-term references only, so
// the long-term list needs no rebuild.
void ref_pic_manager::SlidingWindow(uint32_t view, uint32_t curr_frame_num, DpbEntry* current) {
    if (!entries[view]) return;
    RefPicFrame frames[kMaxRefViewFrames];
    DpbEntry* owners[kMaxRefViewFrames];
    const uint32_t n = FillRefView(view, current, frames, owners);
    if (::SlidingWindow({frames, n}, MarkingPicture(current, kFramePicture, curr_frame_num, owners, n),
                        RefMarkingPolicy{}))
        KeepMarks(frames, owners, n, kFramePicture);
    RebuildShortTermList(view);
}

// Marks the current picture in a fixed order: refresh the index lists, update the older references
// by the IDR, operation-list or window path, store the picture's own marks in its entry, then
// rebuild the lists so that they include it. Without a current picture or entry nothing happens.
void ref_pic_manager::RefPicMarking(DecoderThreadContext* ctx) {
    PictureRecord* pic = ctx->current_picture;
    DpbEntry* e = ctx->current_entry;
    if (!pic || !e) return;
    decoder->prev_ref_had_mmco5 = 0;
    const uint32_t view = e->view;
    bool forced_idr = false;
    // Decode-order output treats each frame or first field as an IDR picture. A second field (DOC
    // & 2) is not forced, so it follows its own header. forced_idr remembers that the flag was not
    // coded.
    if (decode_order_mode == 1 && !(ctx->DOC & 2)) {
        forced_idr = !ctx->idr_pic_flag;
        ctx->idr_pic_flag = 1;
    }
    decoder->prev_ref_was_bottom_field = pic->structure == kBottomField ? 1 : 0;
    RebuildIndexLists(view);
    if (ctx->idr_pic_flag) {
        // A picture marked as IDR only for decode-order output has no IDR flags of its
        // own: earlier pictures are output, none is long-term.
        if (forced_idr)
            IdrMarking(ctx, pic, 0, 0);
        else
            IdrRefMarking(ctx, pic);
    } else if (ctx->nal_ref_idc) {
        if (ctx->adaptive_ref_pic_marking_mode_flag) {
            MmcoRefMarking(ctx, pic);
        } else {
            // The second field of a reference frame adds itself without the window.
            const uint32_t other = pic->structure == kTopField ? kBottomFieldBit : kTopFieldBit;
            // If a top field was stored as a reference, its bottom field finds the top bit in
            // ref_mask and skips the window, because the frame already has its place. If the first
            // field was not a reference, the window runs for the second.
            const bool second_of_pair =
                pic->structure != kFramePicture && (ctx->DOC & 2) && (e->ref_mask & other);
            if (!second_of_pair) SlidingWindow(view, pic->frame_num, e);
            pic->is_long_term = 0;
        }
    }
    // Must follow the marking branches: it reads the long-term flag, order count and PicNum that
    // they may have just changed.
    StoreMarkedPicture(ctx, e, pic);
    RebuildIndexLists(view);
    e->marking_done = 1;
    if (e == awaiting_marking) awaiting_marking = nullptr;
}

void ref_pic_manager::IdrRefMarking(DecoderThreadContext* ctx, PictureRecord* picture) {
    IdrMarking(ctx, picture, ctx->no_output_of_prior_pics_flag, ctx->long_term_reference_flag);
}

// Drops the earlier references through the shared IDR rule, then deals with pictures not yet
// output, and finally sets the long-term state on the picture's own record, where
// StoreMarkedPicture picks it up. The flags are parameters so that a forced IDR can pass zeros in
// place of coded values.
void ref_pic_manager::IdrMarking(DecoderThreadContext* ctx, PictureRecord* picture,
                                 uint32_t no_output_of_prior_pics, uint32_t long_term_reference) {
    DpbEntry* current = picture->entry;
    const uint32_t view = current->view;
    RefPicFrame frames[kMaxRefViewFrames];
    DpbEntry* owners[kMaxRefViewFrames];
    const uint32_t n = FillRefView(view, current, frames, owners);
    RefMarkingState state;
    MarkIdrPicture({frames, n}, MarkingPicture(current, picture->structure, picture->frame_num, owners, n),
                   long_term_reference != 0, &state);
    KeepMarks(frames, owners, n, picture->structure);
    max_long_term_frame_idx = state.MaxLongTermFrameIdx;
    for (uint32_t i = 0; no_output_of_prior_pics && entries[view] && i < entry_count; ++i) {
        DpbEntry* e = entries[view][i];
        if (e == current) continue;
        // Emptied without output; a picture the host holds comes back on its own, one
        // still being decoded is shown as skipped.
        if (IsIdle(e)) {
            e->used_mask = 0;
            e->output_state = kOutputFree;
        } else if (e->output_state == kOutputWaiting) {
            // The entry stays in the waiting state, so the call below still moves it ahead and it
            // keeps its turn in output.
            e->frame->bSkipFrame = 1;
        }
    }
    // Order counts restart at an IDR picture. Waiting pictures with 40 and 44 would otherwise go
    // out after a new picture with 0; their moved keys are far below it.
    MoveWaitingAhead(view, current);
    RebuildIndexLists(view);
    if (long_term_reference) {
        picture->LongTermFrameIdx = 0;
        picture->LongTermPicNum = 0;
        picture->is_long_term = 1;
    } else {
        picture->is_long_term = 0;
    }
}

// Turns the decoder's operation arrays into the shared form, applies them to the view's references
// and the current picture, and writes the result back. Operation 5 needs further steps, because it
// also restarts output order and the picture's own numbers.
void ref_pic_manager::MmcoRefMarking(DecoderThreadContext* ctx, PictureRecord* picture) {
    decoder->prev_ref_had_mmco5 = 0;
    DpbEntry* current = picture->entry;
    const uint32_t view = current->view;
    RefMarkingOp ops[kRefPicOpsPerList] = {};
    for (uint32_t i = 0; i < kRefPicOpsPerList; ++i) {
        const uint32_t op = decoder->mmco_op[i];
        const uint32_t arg = decoder->mmco_arg[i];
        ops[i].memory_management_control_operation = op;
        // The list ends at operation 0 or at a value above 6; later positions stay zero from the
        // initializer.
        if (op == 0 || op > 6) break;
        // Each operation has one stored argument, copied to every operand field since the
        // operation number decides which field counts. Operation 3 has two operands packed into
        // that argument, so they are split here.
        ops[i].difference_of_pic_nums_minus1 = op == 3 ? Mmco3Difference(arg) : arg;
        ops[i].long_term_pic_num = arg;
        ops[i].long_term_frame_idx = op == 3 ? Mmco3LongTermFrameIdx(arg) : arg;
        ops[i].max_long_term_frame_idx_plus1 = arg;
    }
    RefPicFrame frames[kMaxRefViewFrames];
    DpbEntry* owners[kMaxRefViewFrames];
    const uint32_t n = FillRefView(view, current, frames, owners);
    const RefMarkingPicture mp = MarkingPicture(current, picture->structure, picture->frame_num, owners, n);
    RefMarkingState state;
    // The index limit persists from picture to picture, so it is loaded before the operations and
    // saved after them.
    state.MaxLongTermFrameIdx = max_long_term_frame_idx;
    const RefMarkingOutcome out =
        ApplyMemoryManagement({frames, n}, mp, ops, kRefPicOpsPerList, RefMarkingPolicy{}, &state);
    KeepMarks(frames, owners, n, mp.picture.structure);
    max_long_term_frame_idx = state.MaxLongTermFrameIdx;
    // Only the picture's record is set here; StoreMarkedPicture carries the mark over to the
    // entry's masks.
    if (out.current_long_term) {
        picture->is_long_term = 1;
        picture->LongTermFrameIdx = out.current_long_term_frame_idx;
        if (frame_mbs_only_flag) picture->LongTermPicNum = int32_t(out.current_long_term_frame_idx);
    }
    RebuildIndexLists(view);
    if (!out.mmco5) return;
    // The picture's order count is about to restart, so earlier waiting pictures must first be
    // placed below it.
    MoveWaitingAhead(view, current);
    decoder->prev_ref_had_mmco5 = 1;
    // After operation 5 the picture's order counts are taken relative to its own
    // (tempPicOrderCnt), and its frame_num counts as 0.
    const RefPicFrame& f = frames[mp.current];
    // A frame with top count 20 and bottom count 21 ends up with 0 and 1, and a picture count of
    // 0.
    current->top_poc = f.FieldOrderCnt[0];
    current->bottom_poc = f.FieldOrderCnt[1];
    if (picture->structure == kFramePicture) {
        if (current->top_field) current->top_field->poc = current->top_poc;
        if (current->bottom_field) current->bottom_field->poc = current->bottom_poc;
        ctx->top_poc = current->top_poc;
        ctx->bottom_poc = current->bottom_poc;
        // id_key is twice the order count, plus 1 for a bottom field; with the count now 0 that
        // gives 0 here and 1 in the bottom-field branch.
        picture->id_key = 0;
    } else if (picture->structure == kTopField) {
        ctx->top_poc = current->top_poc;
        picture->id_key = 0;
    } else {
        ctx->bottom_poc = current->bottom_poc;
        picture->id_key = 1;
    }
    picture->poc = f.PicOrderCnt;
    picture->frame_num = f.frame_num;
    // StoreMarkedPicture takes the entry's frame_num and FrameNumWrap from PicNum, so the reset
    // has to reach it as well.
    picture->PicNum = int32_t(f.frame_num);
    ctx->this_poc = 0;
    ctx->frame_poc = 0;
}

void ref_pic_manager::ResetRefsOnGap(DecoderThreadContext* ctx) {
    const uint32_t view = ctx->view_index ? 1 : 0;
    for (uint32_t i = 0; entries[view] && i < entry_count; ++i) {
        DpbEntry* e = entries[view][i];
        if (e == ctx->current_entry) continue;
        ClearReference(e);
        // Clearing ref_mask alone would leave long_term_mask and the record flags set, and a later
        // picture in this entry could be taken for a long-term reference.
        ClearLongTermReference(e);
    }
    MoveWaitingAhead(0, nullptr);
    RebuildIndexLists(view);
}

// Adds one placeholder frame per missing frame_num, sliding the window before each so that old
// references leave as if the frames had been decoded. Only view 0 is filled, and nothing happens
// when the gap is empty.
void ref_pic_manager::FillFrameNumGap(DecoderThreadContext* ctx, uint32_t prev_ref_frame_num,
                                      uint32_t frame_num) {
    if (ctx->view_index || !entries[0]) return;
    uint32_t first = 0, count = 0;
    FrameNumGapFrames(prev_ref_frame_num, frame_num, MaxFrameNum(), num_ref_frames, &first, &count);
    if (!count) return;
    const int32_t doc = decoder->stream.doc_counter - 1;  // before the picture that found the gap
    for (uint32_t k = 0; k < count; ++k) {
        // Numbers wrap at MaxFrameNum: with 16, a first value of 15 and a count of 3, the frames
        // get 15, 0 and 1.
        const uint32_t fn = (first + k) % MaxFrameNum();
        RebuildIndexLists(0);
        // Runs before an entry is taken, so a reference it drops can free one. The new frame has
        // no entry yet, hence the null.
        SlidingWindow(0, fn, nullptr);
        DpbEntry* e = TakeFreeEntry();
        // With no free entry the remaining numbers are left out, but the frames already added
        // stay.
        if (!e) break;
        e->non_existing = 1;
        // Both fields count as decoded and as short-term references, so the entry is held until
        // marking drops it.
        e->used_mask = kBothFields;
        e->ref_mask = kBothFields;
        e->long_term_mask = 0;
        e->output_state = kOutputFree;  // never output
        e->frame_num = fn;
        e->FrameNumWrap = int32_t(fn);
        e->DOC = doc;
        e->marking_done = 1;
        e->is_frame_coded = 1;
        e->poc = e->output_poc = ctx->frame_poc;
        e->top_poc = ctx->top_poc;
        e->bottom_poc = ctx->bottom_poc;
        e->caption_length[0] = e->caption_length[1] = e->caption_length[2] = 0;
        for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field}) {
            if (!p) continue;
            p->frame_num = fn;
            p->PicNum = int32_t(fn);
            p->is_long_term = 0;
            p->bSkipFrame = 1;
            p->DOC = doc;
            p->poc = p == e->top_field ? e->top_poc : p == e->bottom_field ? e->bottom_poc
                                                                           : e->poc;
            p->id_key = 2 * p->poc + (p == e->bottom_field ? 1 : 0);
            // Nothing to wait for: a picture that names it reads the old samples.
            p->decoded_mb_rows = int32_t(p->height / 16) + kPictureComplete;
        }
    }
    // The rebuild inside the loop precedes each insertion, so the last frame added enters the
    // short-term list only here.
    RebuildIndexLists(0);
}
