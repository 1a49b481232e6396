// The queue's pure parts: pool sizes, the choice of the next slot, the copy of a slot's
// picture words, and the end pattern after each payload.
#include "decoder/picture_queue.h"

#include <cstring>

#include "common/aligned_memory.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"

void WorkerAndSlotCounts(uint32_t processors, int32_t* workers, int32_t* slots) {
    // The count is compared unsigned before the cast, so a huge value cannot turn negative. An
    // unknown count of 0 gives 2 workers and 4 slots.
    int32_t n = processors == 0 ? 2 : int32_t(processors > uint32_t(kMaxWorkers) ? kMaxWorkers : processors);
    *workers = n;
    *slots = 2 * n < kMaxQueueSlots ? 2 * n : kMaxQueueSlots;
}

// Returns a slot index, or -1 when none is ready. It changes no slot state, so marking the slot
// taken is left to the caller.
int32_t PickNextSlot(const PictureQueueSlot* slots, int32_t slot_count, int32_t thread_count,
                     int32_t* alternation_credit) {
    if (slot_count < 1 || slot_count > kMaxQueueSlots) return -1;
    int32_t cand[kMaxQueueSlots];
    int32_t n = 0;
    for (int32_t i = 0; i < slot_count; ++i) {
        // The acquire load keeps the reads of DOC and reference_flag below from moving ahead of
        // the ready check.
        if (slots[i].slice_count.load(std::memory_order_relaxed) > 0 &&
            slots[i].state.load(std::memory_order_acquire) == kSlotReady)
            cand[n++] = i;
    }
    if (n == 0) return -1;
    // Two bubble passes from the end toward the start: the first two candidates are then
    // the two smallest DOCs (a later slot passes an earlier one only when strictly smaller).
    for (int32_t pass = 0; pass < 2 && pass < n; ++pass) {
        // DOCs 6, 2, 4 become 2, 6, 4 after the first pass and 2, 4, 6 after the second. Only
        // indices move, never the slots.
        for (int32_t j = n - 1; j > pass; --j) {
            if (slots[cand[j]].DOC < slots[cand[j - 1]].DOC) {
                int32_t t = cand[j];
                cand[j] = cand[j - 1];
                cand[j - 1] = t;
            }
        }
    }
    if (thread_count > 2) return cand[0];
    if (*alternation_credit > 0) {
        --*alternation_credit;
        return cand[0];
    }
    // With at most two threads, a reference picture in second place goes ahead of a non-reference
    // one. With DOC 4 non-reference and DOC 8 reference, this call picks 8 and leaves a credit;
    // the next spends it on the smallest DOC, so the order bends once at a time.
    if (n >= 2 && slots[cand[0]].reference_flag == 0 && slots[cand[1]].reference_flag != 0) {
        *alternation_credit = 1;
        return cand[1];
    }
    *alternation_credit = 0;
    return cand[0];
}

// The pointers are dropped, not freed, so a slot that owns buffers must go through FreeQueueSlot
// first. The relaxed stores order nothing for other threads.
void ClearQueueSlot(PictureQueueSlot* s) {
    s->slice_count.store(0, std::memory_order_relaxed);
    s->state.store(kSlotFilling, std::memory_order_relaxed);
    s->idr_flag = s->reference_idc = s->reference_flag = 0;
    s->slices = nullptr;
    s->slice_capacity = 0;
    s->list_sets = nullptr;
    s->list_set_count = s->list_set_capacity = 0;
    s->frame_num = s->structure = s->bottom_field_flag = s->mbaff_flag = s->idr_pic_id = 0;
    s->top_poc = s->bottom_poc = s->this_poc = s->frame_poc = s->DOC = 0;
    s->pic_parameter_set_id = 0;
    s->pic_init_qp_minus26 = 0;
    s->num_ref_idx_l0_default_minus1 = s->num_ref_idx_l1_default_minus1 = 0;
    s->picture = nullptr;
    s->entry = nullptr;
}

namespace {

// Moves count records of the given size into a new zero-filled array of capacity
// records; null (the old array kept) when memory is refused.
template <typename T>
T* GrowArray(T* old, int32_t count, int32_t capacity) {
    // The byte count fits 32 bits: even 65534 list sets of about 1200 bytes stay below 80 MB.
    T* grown = reinterpret_cast<T*>(AlignedAlloc(uint32_t(capacity) * uint32_t(sizeof(T))));
    if (!grown) return nullptr;
    if (old) std::memcpy(grown, old, size_t(count) * sizeof(T));
    AlignedFree(old);
    return grown;
}

// Doubling from the first size, at least n.
int32_t GrownCapacity(int32_t current, int32_t first, int32_t n) {
    // For n = 33, 32 grows to 64; for n = 40000 doubling reaches 65536 and is cut to 65534.
    // Callers refuse a larger n beforehand, so the result still covers n.
    int64_t c = current > 0 ? current : first;
    while (c < n) c *= 2;
    return int32_t(c < kMaxSlicesPerPicture ? c : kMaxSlicesPerPicture);
}

}  // namespace

bool ReserveQueuedSlices(PictureQueueSlot* s, int32_t n) {
    if (n <= s->slice_capacity) return true;
    if (n > kMaxSlicesPerPicture) return false;
    const int32_t capacity = GrownCapacity(s->slice_capacity, kInitialSliceRecords, n);
    // All records are copied, not just those of the current picture, because each may own a
    // payload buffer that would otherwise be lost.
    QueuedSlice* grown = GrowArray(s->slices, s->slice_capacity, capacity);
    if (!grown) return false;
    s->slices = grown;
    s->slice_capacity = capacity;
    return true;
}

// Until the caller raises list_set_count, repeated calls return the same set. Growth moves the
// array, so pointers to earlier sets do not survive this call; slices therefore refer to sets by
// index.
SliceListSet* NextListSet(PictureQueueSlot* s) {
    const int32_t n = s->list_set_count + 1;
    if (n > s->list_set_capacity) {
        if (n > kMaxSlicesPerPicture) return nullptr;
        const int32_t capacity = GrownCapacity(s->list_set_capacity, 2, n);
        SliceListSet* grown = GrowArray(s->list_sets, s->list_set_count, capacity);
        if (!grown) return nullptr;
        s->list_sets = grown;
        s->list_set_capacity = capacity;
    }
    return &s->list_sets[s->list_set_count];
}

void FreeQueueSlot(PictureQueueSlot* s) {
    // Payloads outlive the picture they were made for, so the walk covers the full capacity rather
    // than slice_count.
    for (int32_t k = 0; k < s->slice_capacity; ++k) AlignedFree(s->slices[k].payload);
    AlignedFree(s->slices);
    AlignedFree(s->list_sets);
    s->slices = nullptr;
    s->list_sets = nullptr;
    s->slice_capacity = s->list_set_count = s->list_set_capacity = 0;
}

// The worker decodes from these copies, so a later PPS that changes the initial QP or default
// reference counts does not affect a picture already queued.
void CopySlotParamsToContext(const PictureQueueSlot* s, DecoderThreadContext* ctx) {
    ctx->frame_num = s->frame_num;
    ctx->structure = s->structure;
    ctx->bottom_field_flag = s->bottom_field_flag;
    ctx->mbaff_frame_flag = s->mbaff_flag;
    ctx->idr_pic_id = s->idr_pic_id;
    ctx->top_poc = s->top_poc;
    ctx->bottom_poc = s->bottom_poc;
    ctx->this_poc = s->this_poc;
    ctx->frame_poc = s->frame_poc;
    ctx->DOC = s->DOC;
    ctx->pic_init_qp_minus26 = s->pic_init_qp_minus26;
    ctx->num_ref_idx_l0_default_minus1 = s->num_ref_idx_l0_default_minus1;
    ctx->num_ref_idx_l1_default_minus1 = s->num_ref_idx_l1_default_minus1;
}

void WritePayloadEndPattern(uint8_t* end) {
    // The zero fill must come first or it would erase the 0xFF runs. The last run ends at 240 + 16
    // = 256, exactly the spare bytes the buffer must have past the payload.
    std::memset(end, 0, kPayloadSpareBytes);
    std::memset(end + 8, 0xFF, 8);
    std::memset(end + 144, 0xFF, 16);
    std::memset(end + 240, 0xFF, 16);
}
