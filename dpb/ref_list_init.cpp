// Initial reference picture lists of the software decoder (both variants) over the
// shared list rules: the view of a view's reference entries, the picture numbers kept on
// the records, and the inter-view reference of the second view.
#include <algorithm>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/ref_pic_manager.h"
#include "h264/ref_pic_lists.h"

// Packs entries in use for reference, and `also` even when it is not, into frames[0..n) with
// owners[] in step, so a position in the view leads back to its entry. With only pool entries 0
// and 3 in use, entry 3 lands at position 1 with id 3. Both arrays need room for
// kMaxRefViewFrames, where the walk stops; a view without a pool gives 0.
uint32_t ref_pic_manager::FillRefView(uint32_t view, const DpbEntry* also, RefPicFrame* frames, DpbEntry** owners) {
    uint32_t n = 0;
    for (uint32_t i = 0; entries[view] && i < entry_count && n < kMaxRefViewFrames; ++i) {
        DpbEntry* e = entries[view][i];
        if (!e->ref_mask && e != also) continue;
        // The picture numbers are derived by the rules that use them.
        RefPicFrame& f = frames[n];
        f.id = i;
        f.frame_num = e->frame_num;
        f.LongTermFrameIdx = e->LongTermFrameIdx;
        f.PicOrderCnt = e->poc;
        f.FieldOrderCnt[0] = e->top_poc;
        f.FieldOrderCnt[1] = e->bottom_poc;
        f.DOC = e->DOC;
        f.reference = uint8_t(e->ref_mask);
        // Masked by ref_mask so a part no longer used for reference cannot count as long-term:
        // long_term_mask 3 with ref_mask 1 gives 1.
        f.long_term = uint8_t(e->long_term_mask & e->ref_mask);
        f.non_existing = uint8_t(e->non_existing);
        f.reserved = 0;
        owners[n++] = e;
    }
    return n;
}

RefCurrentPicture ref_pic_manager::ListPicture(DecoderThreadContext* ctx, uint32_t structure) const {
    RefCurrentPicture cur{};
    cur.structure = frame_mbs_only_flag ? kFramePicture : structure;
    cur.frame_num = ctx->frame_num;
    cur.MaxFrameNum = MaxFrameNum();
    cur.PicOrderCnt = cur.structure == kFramePicture ? ctx->frame_poc : ctx->this_poc;
    cur.DOC = ctx->DOC;
    return cur;
}

PictureRecord* ref_pic_manager::RecordOf(DpbEntry* e, uint32_t structure) const {
    // Frame-only streams have null field records, so the frame answers for any structure there.
    if (frame_mbs_only_flag || structure == kFramePicture) return e->frame;
    return structure == kTopField ? e->top_field : e->bottom_field;
}

// Copies the numbers derived in the view back to the entries and records, so it has to follow the
// derivation, with the same frames and owners.
void ref_pic_manager::KeepPicNums(const RefPicFrame* frames, DpbEntry* const* owners, uint32_t n,
                                  uint32_t structure) {
    const bool field = structure != kFramePicture;
    for (uint32_t k = 0; k < n; ++k) {
        const RefPicFrame& f = frames[k];
        DpbEntry* e = owners[k];
        // True while at least one part is short-term: reference 3 with long_term 1 leaves 2, so
        // FrameNumWrap is kept, but in frame mode the half long-term frame gets no PicNum.
        if (f.reference & ~f.long_term) {
            e->FrameNumWrap = f.FrameNumWrap;
            if (!field) {
                if (!f.long_term) e->frame->PicNum = f.PicNum[0];
            } else {
                if (f.reference & kTopFieldBit) e->top_field->PicNum = f.PicNum[kTopField];
                if (f.reference & kBottomFieldBit) e->bottom_field->PicNum = f.PicNum[kBottomField];
            }
        }
        if (!(f.reference & f.long_term)) continue;
        if (!field) {
            e->frame->LongTermPicNum = f.LongTermPicNum[0];
        } else {
            if (f.long_term & kTopFieldBit) e->top_field->LongTermPicNum = f.LongTermPicNum[kTopField];
            if (f.long_term & kBottomFieldBit) e->bottom_field->LongTermPicNum = f.LongTermPicNum[kBottomField];
        }
    }
}

// Holds DpbLock throughout, since the view is a snapshot of entries that other threads change.
// Each list given must have room for kRefListLength pointers.
void ref_pic_manager::BuildInitialRefLists(DecoderThreadContext* ctx, PictureRecord** lists[2], int32_t counts[2],
                                           uint32_t slice_kind, uint32_t structure) {
    CriticalSectionLock lock(decoder->DpbLock);
    // An IDR picture keeps the picture numbers it has.
    const uint32_t nlists = RefListsOfSliceKind(slice_kind);
    if (ctx->idr_pic_flag && !nlists) {
        counts[0] = counts[1] = 0;
        return;
    }
    RefPicFrame frames[kMaxRefViewFrames];
    DpbEntry* owners[kMaxRefViewFrames];
    const RefPicView view = {frames, FillRefView(ctx->view_index ? 1 : 0, nullptr, frames, owners)};
    const RefCurrentPicture cur = ListPicture(ctx, structure);
    // A slice kind without lists still refreshes the picture numbers on the records before it
    // reports empty lists.
    if (!nlists) {
        DerivePicNums(view, cur);
        KeepPicNums(frames, owners, view.count, cur.structure);
        counts[0] = counts[1] = 0;
        return;
    }
    RefPicLists built;
    InitRefPicLists(view, cur, nlists == 2, RefListPolicy{}, &built);
    if (!ctx->idr_pic_flag) KeepPicNums(frames, owners, view.count, cur.structure);
    for (int l = 0; l < 2; ++l) {
        counts[l] = 0;
        if (!lists[l]) continue;
        for (uint32_t k = 0; k < built.count[l]; ++k)
            lists[l][k] = RecordOf(owners[built.entry[l][k].frame], built.entry[l][k].structure);
        // Clears the rest of the buffer, so no record from an earlier slice stays behind the new
        // count.
        std::fill(lists[l] + built.count[l], lists[l] + kRefListLength, nullptr);
        counts[l] = int32_t(built.count[l]);
    }
}

// Picks the picture of the same parity from the entry paired at the same pool index. The pairing
// goes both ways, so a base-view entry would yield the second view's picture; the caller has to
// know its view.
PictureRecord* ref_pic_manager::InterViewPicture(DecoderThreadContext* ctx) {
    DpbEntry* base = ctx->current_entry ? ctx->current_entry->other_view : nullptr;
    if (!base) return nullptr;
    if (frame_mbs_only_flag || ctx->structure == kFramePicture) return base->frame;
    return ctx->structure == kTopField ? base->top_field : base->bottom_field;
}

// Puts the inter-view picture behind the initial entries of each list that the stream gives such
// references. The result is 0 whether or not anything was inserted.
int32_t ref_pic_manager::InsertInterViewRef(DecoderThreadContext* ctx, PictureRecord** lists[2],
                                            int32_t counts[2]) {
    const uint32_t nlists = RefListsOfSliceKind(uint32_t(ctx->slice_kind));
    PictureRecord* base = nlists ? InterViewPicture(ctx) : nullptr;
    if (!base) return 0;
    for (uint32_t l = 0; l < nlists; ++l) {
        uint32_t refs = ctx->anchor_pic_flag
                            ? (l == 0 ? decoder->stream.num_anchor_refs_l0 : decoder->stream.num_anchor_refs_l1)
                            : (l == 0 ? decoder->stream.num_non_anchor_refs_l0
                                      : decoder->stream.num_non_anchor_refs_l1);
        if (refs < 1 || !lists[l]) continue;
        // With 1 entry and 3 active the picture goes to index 1 and the count becomes 2. With 4
        // entries and 2 active it replaces index 2, just past the active ones.
        int32_t pos = std::max(0, std::min(counts[l], ctx->num_ref_idx_active[l]));
        if (pos >= kMaxRefIdxActive + 1) continue;
        lists[l][pos] = base;
        counts[l] = std::min(counts[l] + 1, kMaxRefIdxActive + 1);
    }
    return 0;
}
