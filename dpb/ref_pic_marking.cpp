// Decoded reference picture marking (clause 8.2.5): IDR pictures, the sliding window,
// memory_management_control_operation lists, frame_num gaps, and the short-term and
// long-term index lists.
#include <algorithm>
#include <climits>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/slice_header.h"
#include "dpb/ref_pic_manager.h"

namespace {

// Output keys of pictures moved ahead of a new sequence: below any picture order count
// a stream gives, in their old order.
constexpr int32_t kMovedOutputPocBase = INT32_MIN / 2;

}  // namespace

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
    const uint32_t clear = std::min(std::max(list_capacity, old), entry_count);
    for (uint32_t i = n; i < clear; ++i) list[i] = nullptr;
}

void ref_pic_manager::RebuildShortTermList(uint32_t view) { RebuildIndexList(view, false); }

void ref_pic_manager::RebuildLongTermList(uint32_t view) { RebuildIndexList(view, true); }

void ref_pic_manager::RebuildIndexLists(uint32_t view) {
    RebuildShortTermList(view);
    RebuildLongTermList(view);
}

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

void ref_pic_manager::SlidingWindow(DecoderThreadContext* ctx, uint32_t view,
                                    uint32_t curr_frame_num, DpbEntry* current) {
    if (!entries[view]) return;
    if (int64_t(num_ref_frames) - long_term_count[view] != int64_t(short_term_count[view]))
        return;
    const int64_t max_frame_num = MaxFrameNum();
    DpbEntry* oldest = nullptr;
    int64_t oldest_wrap = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
        DpbEntry* e = entries[view][i];
        if (e == current || !e->ref_mask || e->long_term_mask) continue;
        // FrameNumWrap relative to the picture being marked.
        int64_t wrap = e->frame_num > curr_frame_num ? int64_t(e->frame_num) - max_frame_num
                                                     : int64_t(e->frame_num);
        if (!oldest || wrap < oldest_wrap) {
            oldest = e;
            oldest_wrap = wrap;
        }
    }
    if (oldest) ClearReference(oldest);
    RebuildShortTermList(view);
}

void ref_pic_manager::RefPicMarking(DecoderThreadContext* ctx) {
    PictureRecord* pic = ctx->current_picture;
    DpbEntry* e = ctx->current_entry;
    if (!pic || !e) return;
    decoder->prev_ref_had_mmco5 = 0;
    const uint32_t view = e->view;
    bool forced_idr = false;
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
            const bool second_of_pair =
                pic->structure != kFramePicture && (ctx->DOC & 2) && (e->ref_mask & other);
            if (!second_of_pair) SlidingWindow(ctx, view, pic->frame_num, e);
            pic->is_long_term = 0;
        }
    }
    StoreMarkedPicture(ctx, e, pic);
    RebuildIndexLists(view);
    e->marking_done = 1;
    if (e == awaiting_marking) awaiting_marking = nullptr;
}

void ref_pic_manager::IdrRefMarking(DecoderThreadContext* ctx, PictureRecord* picture) {
    IdrMarking(ctx, picture, ctx->no_output_of_prior_pics_flag, ctx->long_term_reference_flag);
}

void ref_pic_manager::IdrMarking(DecoderThreadContext* ctx, PictureRecord* picture,
                                 uint32_t no_output_of_prior_pics, uint32_t long_term_reference) {
    DpbEntry* current = picture->entry;
    const uint32_t view = current->view;
    for (uint32_t i = 0; entries[view] && i < entry_count; ++i) {
        DpbEntry* e = entries[view][i];
        if (e == current) continue;
        ClearReference(e);
        ClearLongTermReference(e);
        if (!no_output_of_prior_pics) continue;
        // Emptied without output; a picture the host holds comes back on its own, one
        // still being decoded is shown as skipped.
        if (IsIdle(e)) {
            e->used_mask = 0;
            e->output_state = kOutputFree;
        } else if (e->output_state == kOutputWaiting) {
            e->frame->bSkipFrame = 1;
        }
    }
    MoveWaitingAhead(view, current);
    RebuildIndexLists(view);
    if (long_term_reference) {
        max_long_term_frame_idx = 0;
        picture->LongTermFrameIdx = 0;
        picture->LongTermPicNum = 0;
        picture->is_long_term = 1;
    } else {
        max_long_term_frame_idx = -1;
        picture->is_long_term = 0;
    }
}

void ref_pic_manager::MmcoRefMarking(DecoderThreadContext* ctx, PictureRecord* picture) {
    decoder->prev_ref_had_mmco5 = 0;
    DpbEntry* current = picture->entry;
    const uint32_t view = current->view;
    bool mmco5 = false;
    for (uint32_t i = 0; i < kRefPicOpsPerList; ++i) {
        const uint32_t op = decoder->mmco_op[i];
        const uint32_t arg = decoder->mmco_arg[i];
        if (op == 0 || op > 6) break;
        switch (op) {
        case 1:
            Mmco1UnmarkShortTerm(picture, int32_t(std::min<uint32_t>(arg, INT32_MAX)));
            RebuildShortTermList(view);
            break;
        case 2:
            Mmco2UnmarkLongTerm(picture, int32_t(std::min<uint32_t>(arg, INT32_MAX)));
            RebuildLongTermList(view);
            break;
        case 3:
            Mmco3AssignLongTermIdx(ctx, picture, int32_t(Mmco3Difference(arg)),
                                   Mmco3LongTermFrameIdx(arg));
            RebuildIndexLists(view);
            break;
        case 4:
            max_long_term_frame_idx = int32_t(std::min<uint32_t>(arg, INT32_MAX)) - 1;
            for (uint32_t k = 0; k < long_term_count[view]; ++k) {
                DpbEntry* e = long_term_list[view][k];
                if (int64_t(e->LongTermFrameIdx) > max_long_term_frame_idx)
                    ClearLongTermReference(e);
            }
            RebuildLongTermList(view);
            break;
        case 5:
            for (uint32_t k = 0; entries[view] && k < entry_count; ++k) {
                DpbEntry* e = entries[view][k];
                if (e == current) continue;
                ClearReference(e);
                ClearLongTermReference(e);
            }
            max_long_term_frame_idx = -1;
            for (uint32_t k = 0; k < long_term_count[view]; ++k)
                ClearLongTermReference(long_term_list[view][k]);
            MoveWaitingAhead(view, current);
            RebuildIndexLists(view);
            decoder->prev_ref_had_mmco5 = 1;
            mmco5 = true;
            break;
        case 6:
            Mmco6MarkCurrentLongTerm(ctx, picture, arg);
            break;
        }
    }
    if (!mmco5) return;
    // Clause 8.2.1: after operation 5 the picture's order counts are taken relative to
    // its own (tempPicOrderCnt), and its frame_num counts as 0.
    if (picture->structure == kFramePicture) {
        const int32_t temp = std::min(current->top_poc, current->bottom_poc);
        current->top_poc -= temp;
        current->bottom_poc -= temp;
        if (current->top_field) current->top_field->poc = current->top_poc;
        if (current->bottom_field) current->bottom_field->poc = current->bottom_poc;
        ctx->top_poc = current->top_poc;
        ctx->bottom_poc = current->bottom_poc;
        picture->id_key = 0;
    } else if (picture->structure == kTopField) {
        current->top_poc = 0;
        ctx->top_poc = 0;
        picture->id_key = 0;
    } else {
        current->bottom_poc = 0;
        ctx->bottom_poc = 0;
        picture->id_key = 1;
    }
    picture->poc = 0;
    picture->frame_num = 0;
    picture->PicNum = 0;
    ctx->this_poc = 0;
    ctx->frame_poc = 0;
}

void ref_pic_manager::ResetRefsOnGap(DecoderThreadContext* ctx) {
    const uint32_t view = ctx->view_index ? 1 : 0;
    for (uint32_t i = 0; entries[view] && i < entry_count; ++i) {
        DpbEntry* e = entries[view][i];
        if (e == ctx->current_entry) continue;
        ClearReference(e);
        ClearLongTermReference(e);
    }
    MoveWaitingAhead(0, nullptr);
    RebuildIndexLists(view);
}

void ref_pic_manager::FillFrameNumGap(DecoderThreadContext* ctx, uint32_t prev_ref_frame_num,
                                      uint32_t frame_num) {
    if (ctx->view_index || !entries[0]) return;
    const uint32_t max_frame_num = MaxFrameNum();
    prev_ref_frame_num %= max_frame_num;
    frame_num %= max_frame_num;
    if (frame_num == prev_ref_frame_num) return;
    const uint32_t missing = (frame_num + max_frame_num - prev_ref_frame_num - 1) % max_frame_num;
    // Frames beyond the sliding window would leave it again at once.
    const uint32_t window = std::max(num_ref_frames, 1u);
    const uint32_t first = missing > window ? missing - window : 0;
    const int32_t doc = decoder->stream.doc_counter - 1;  // before the picture that found the gap
    for (uint32_t k = first; k < missing; ++k) {
        const uint32_t fn = (prev_ref_frame_num + 1 + k) % max_frame_num;
        RebuildIndexLists(0);
        SlidingWindow(ctx, 0, fn, nullptr);
        DpbEntry* e = TakeFreeEntry();
        if (!e) break;
        e->non_existing = 1;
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
            p->poc = p == e->top_field ? e->top_poc : p == e->bottom_field ? e->bottom_poc : e->poc;
            p->id_key = 2 * p->poc + (p == e->bottom_field ? 1 : 0);
            // Nothing to wait for: a picture that names it reads the old samples.
            p->decoded_mb_rows = int32_t(p->height / 16) + kPictureComplete;
        }
    }
    RebuildIndexLists(0);
}
