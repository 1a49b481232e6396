// The pool of entries: handing entries to new pictures, thread reference counts,
// decoded and returned pictures, flushes.
#include <algorithm>
#include <climits>

#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "dpb/picture_memory.h"
#include "dpb/ref_pic_manager.h"

namespace {

uint32_t PartsOfStructure(uint32_t structure) {
    return structure == kTopField      ? kTopFieldBit
           : structure == kBottomField ? kBottomFieldBit
                                       : kBothFields;
}

void ResetForNewPicture(DpbEntry* e) {
    FillEntryChroma(e);
    e->used_mask = 0;
    e->long_term_mask = 0;
    e->ref_mask = 0;
    e->output_state = kOutputWaiting;
    e->non_existing = 0;
    e->marking_done = 0;
    e->error_decoding = 0;
    e->complete_fields_flag = 0;
    e->frame->bSkipFrame = 0;
    for (PictureRecord* p : {e->frame, e->top_field, e->bottom_field}) {
        if (!p) continue;
        p->decoded_mb_rows = 0;
        p->is_long_term = 0;
    }
    e->frame->time = kNoTime;
}

// A second-view picture takes the view-1 entry paired with its base-view entry; a free
// one becomes waiting with nothing decoded (its progress words too, which the view's
// later pictures wait on).
DpbEntry* SecondViewEntry(DpbEntry* base) {
    DpbEntry* e = base->other_view;
    if (e && e->output_state == kOutputFree) ResetForNewPicture(e);
    return e;
}

}  // namespace

uint32_t ref_pic_manager::IsBeingDecoded(DpbEntry* entry) const {
    // A worker decodes an entry from the moment its picture is queued until the slot is
    // freed after the picture's end.
    int32_t slots = std::min(decoder->queue.slot_count, kMaxQueueSlots);
    for (int32_t s = 0; s < slots; ++s) {
        const PictureQueueSlot& slot = decoder->queue.slots[s];
        if (slot.slice_count.load(std::memory_order_acquire) > 0 && slot.entry == entry)
            return 1;
    }
    return 0;
}

uint32_t ref_pic_manager::EntryInUse(DpbEntry* entry) const {
    // Acquire pairs with the release in ReleaseRefCount: a worker's last reads of the
    // entry happen before it can be handed out again.
    if (entry->ref_mask || entry->thread_refs.load(std::memory_order_acquire) >= 1) return 1;
    // Two views: the paired entry is reused with this one, so its references and
    // queued lists count too.
    const DpbEntry* other = entry->other_view;
    return decoder->options.mvc_mode && other &&
           (other->ref_mask || other->thread_refs.load(std::memory_order_acquire) > 0);
}

DpbEntry* ref_pic_manager::TakeFreeEntry() {
    for (uint32_t i = 0; i < entry_count; ++i) {
        DpbEntry* e = entries[0][i];
        // Two views: the paired entry is reset with this one, so a worker still writing
        // it keeps both.
        if (e->output_state == kOutputFree && !IsEntryInUse(e) && !IsBeingDecoded(e) &&
            !(e->other_view && IsBeingDecoded(e->other_view))) {
            ResetForNewPicture(e);
            return e;
        }
    }
    return nullptr;
}

uint32_t ref_pic_manager::IsIdle(DpbEntry* entry) const {
    return entry->output_state != kOutputHandedOut && !IsBeingDecoded(entry);
}

DpbEntry* ref_pic_manager::GetFreeDpbEntry(DecoderThreadContext* ctx) {
    if (!entries[0] || entry_count == 0) return nullptr;
    const int32_t doc = ctx->DOC;
    const int32_t base_doc = doc & ~3;
    const bool second_view = (doc & 1) != 0;
    DpbEntry* found = nullptr;

    // 1. The picture's first field (or base view) already holds an entry. Only an entry
    // still waiting is taken again: one that was given up, dropped or handed to the host
    // is not decoded into.
    for (uint32_t i = 0; i < entry_count; ++i) {
        DpbEntry* e = entries[0][i];
        if (e->DOC != base_doc) continue;
        // A second field joins a first field of the other parity only: a damaged stream
        // can name the entry of a frame, or the same parity twice, whose records other
        // workers may be reading as references.
        if ((doc & 2) && !second_view) {
            const PictureRecord* same = ctx->structure == 2 ? e->bottom_field : e->top_field;
            if ((e->frame && e->frame->DOC == base_doc) || (same && same->DOC == base_doc)) break;
        }
        if (e->output_state == kOutputWaiting) {
            if ((doc & 3) == 0) e->frame->time = kNoTime;
            found = e;
        }
        break;
    }

    // 2. A free entry that nothing refers to any more.
    bool fresh = false;
    if (!found) {
        found = TakeFreeEntry();
        fresh = found != nullptr;
    }

    // A second field whose first field was given up is decoded alone, as a lone field.
    if (fresh && (doc & 2)) found->frame->bSkipFrame = 1;
    if (found && !second_view) return found;
    if (found && found->other_view) {
        // A base entry made fresh for a second view whose base picture is missing: it
        // holds nothing to show and is handed out as a skipped picture.
        if (fresh) {
            found->used_mask = kBothFields;
            found->frame->bSkipFrame = 1;
        }
        return SecondViewEntry(found);
    }
    if (found) {
        // A second-view picture without view-1 entries: decoded into a base-view entry
        // of its own, never shown.
        if (!fresh) found = TakeFreeEntry();
        if (found) found->frame->bSkipFrame = 1;
        return found;
    }

    // 3. No entry: relieve the pool for the next try.
    for (;;) {
        uint32_t referenced = 0;
        DpbEntry* oldest = nullptr;
        for (uint32_t i = 0; i < entry_count; ++i) {
            DpbEntry* e = entries[0][i];
            if (!e->ref_mask) continue;
            ++referenced;
            if (!oldest || e->DOC < oldest->DOC) oldest = e;
        }
        if (referenced <= num_ref_frames + 2 || !oldest) break;
        oldest->ref_mask = 0;
    }
    for (;;) {
        uint32_t half = 0;
        DpbEntry* newest = nullptr;
        for (uint32_t i = 0; i < entry_count; ++i) {
            DpbEntry* e = entries[0][i];
            uint32_t used = e->used_mask;
            if (used != kTopFieldBit && used != kBottomFieldBit) continue;
            ++half;
            // A field still being decoded is not forced complete.
            if (IsBeingDecoded(e)) continue;
            if (!newest || e->DOC > newest->DOC) newest = e;
        }
        if (half < 5 || !newest) break;
        newest->used_mask = kBothFields;
    }
    return nullptr;
}

uint32_t ref_pic_manager::CountFramesNotOutput() {
    uint32_t n = 0;
    for (uint32_t i = 0; entries[0] && i < entry_count; ++i) {
        DpbEntry* e = entries[0][i];
        if (e->output_state == kOutputWaiting && e->used_mask == kBothFields) ++n;
    }
    return n;
}

uint32_t ref_pic_manager::CountFramesHeldByHost() {
    uint32_t n = 0;
    for (uint32_t i = 0; entries[0] && i < entry_count; ++i)
        if (entries[0][i] && entries[0][i]->output_state == kOutputHandedOut) ++n;
    return n;
}

void ref_pic_manager::SetModeFlag(uint32_t decode_order) { decode_order_mode = decode_order; }

void ref_pic_manager::AddRefCount(PictureRecord** lists[2], int32_t counts[2]) {
    std::lock_guard<std::mutex> lock(ref_count_lock);
    for (int l = 0; l < 2; ++l) {
        if (!lists[l]) continue;
        int32_t n = std::min(counts[l], kRefListCapacity);
        for (int32_t k = 0; k < n; ++k)
            if (lists[l][k] && lists[l][k]->entry)
                lists[l][k]->entry->thread_refs.fetch_add(1, std::memory_order_relaxed);
    }
}

void ref_pic_manager::ReleaseRefCount(PictureRecord** lists[2], int32_t counts[2], int32_t doc,
                                      uint32_t* error) {
    *error = 0;
    std::lock_guard<std::mutex> lock(ref_count_lock);
    for (int l = 0; l < 2; ++l) {
        if (!lists[l]) continue;
        int32_t n = std::min(counts[l], kRefListCapacity);
        for (int32_t k = 0; k < n; ++k) {
            if (!lists[l][k] || !lists[l][k]->entry) continue;
            DpbEntry* e = lists[l][k]->entry;
            // Read before the reference goes: once it has, the entry may be taken for a
            // new picture at once.
            if (e->error_decoding && int64_t(doc) - e->DOC < 200) *error = 1;
            int32_t refs = e->thread_refs.load(std::memory_order_relaxed);
            e->thread_refs.store(refs > 0 ? refs - 1 : 0, std::memory_order_release);
        }
    }
}

void ref_pic_manager::MarkCurrentDecoded(DecoderThreadContext* ctx) {
    if (ctx->current_entry && ctx->current_picture)
        MarkEntryDecoded(ctx, ctx->current_entry, ctx->current_picture);
}

void ref_pic_manager::MarkOutputDone(int32_t index) {
    int64_t i = int64_t(index) - output_index_base;
    if (i < 0 || i >= int64_t(entry_count) || !entries[0]) return;
    // Only a picture that was handed out can come back; anything else is still being
    // decoded, waiting, or already free.
    uint32_t handed = kOutputHandedOut;
    DpbEntry* e = entries[0][i];
    if (!e || !e->output_state.compare_exchange_strong(handed, kOutputFree)) return;
    if (e->other_view) {
        handed = kOutputHandedOut;
        e->other_view->output_state.compare_exchange_strong(handed, kOutputFree);
    }
}

void ref_pic_manager::FlushAllEntries() {
    for (int v = 0; v < 2; ++v) {
        if (!entries[v]) continue;
        for (uint32_t i = 0; i < entry_count; ++i) {
            DpbEntry* e = entries[v][i];
            e->ref_mask = 0;
            e->long_term_mask = 0;
            if (IsIdle(e)) {
                e->used_mask = 0;
                e->output_state = kOutputFree;
            } else if (e->output_state == kOutputWaiting) {
                // Still being decoded: shown as skipped once complete, then returned.
                e->frame->bSkipFrame = 1;
            }
        }
        short_term_count[v] = 0;
        long_term_count[v] = 0;
    }
}

void ref_pic_manager::ClearAllReferences() {
    for (int v = 0; v < 2; ++v) {
        if (!entries[v]) continue;
        for (uint32_t i = 0; i < entry_count; ++i) entries[v][i]->ref_mask = 0;
        short_term_count[v] = 0;
        long_term_count[v] = 0;
    }
}

void ref_pic_manager::SetAllFrameSkip() {
    for (int v = 0; v < 2; ++v) {
        if (!entries[v]) continue;
        for (uint32_t i = 0; i < entry_count; ++i)
            if (entries[v][i] && entries[v][i]->frame) entries[v][i]->frame->bSkipFrame = 1;
    }
}

void ref_pic_manager::ReleaseAbandonedPicture(DecoderThreadContext* ctx) {
    DpbEntry* e = ctx->current_entry;
    PictureRecord* pic = ctx->current_picture;
    ctx->current_entry = nullptr;
    ctx->current_picture = nullptr;
    if (!e) return;
    // The picture record may not have been chosen yet (or not exist in this entry).
    const bool own_picture = pic && pic->entry == e;
    if ((ctx->DOC & 3) == 0 || (!own_picture && e->used_mask == 0 && !IsBeingDecoded(e))) {
        // Nothing of the entry was queued: free at once.
        e->used_mask = 0;
        e->ref_mask = 0;
        e->long_term_mask = 0;
        e->output_state = kOutputFree;
        return;
    }
    if (!own_picture) return;
    if (pic->structure == kFramePicture) {
        // A second view's picture: shown with its base view, which decides.
        e->used_mask = kBothFields;
        return;
    }
    // A second field: its first field stays as a lone field, shown as skipped; the
    // missing field counts as decoded so that the entry completes with the first.
    e->frame->bSkipFrame = 1;
    pic->decoded_mb_rows = int32_t(pic->height / 16) + kPictureComplete;
    e->used_mask |= PartsOfStructure(pic->structure);
    PictureRecord* other = pic->structure == kTopField ? e->bottom_field : e->top_field;
    if (other && other->decoded_mb_rows >= kPictureComplete)
        e->frame->decoded_mb_rows = 2 * std::min<int32_t>(pic->decoded_mb_rows, other->decoded_mb_rows);
}
