// The picture queue between the calling thread and the workers: one slot per queued
// picture with its slice payloads and the reference lists built for each slice.
//
// Ownership: a slot in state kSlotFilling belongs to the calling thread; once it is
// kSlotReady only a worker touches it (kSlotTaken), until that worker frees it by
// storing slice_count 0 and then state kSlotFilling, which the calling thread polls.
#pragma once

#include <atomic>
#include <cstdint>

#include "decoder/worker_pool.h"
#include "platform/critical_section.h"

struct PictureRecord;
struct DpbEntry;
struct DecoderThreadContext;

constexpr int32_t kMaxQueueSlots = 32;
// Slice numbers of a picture fit the 16-bit slice map, whose 0xFFFF marks a macroblock
// not decoded (and the guard row and column): a picture takes at most this many slices,
// and at most one per macroblock.
constexpr int32_t kMaxSlicesPerPicture = 0xFFFE;
// Slice records a slot starts with; the array grows (doubling) as pictures need more.
constexpr int32_t kInitialSliceRecords = 32;
// Positions of every reference list buffer (slot and context): list modification needs
// num_ref_idx_active + 1 (33) positions and field lists of a full picture buffer more;
// list builders never write past this many.
constexpr int32_t kRefListCapacity = 66;
// Bytes kept after every payload: the end pattern the entropy decoders may read into.
constexpr int32_t kPayloadSpareBytes = 256;

enum SlotState : uint32_t {
    kSlotFilling = 0,  // free, or being filled by the calling thread
    kSlotReady = 1,
    kSlotTaken = 2,
};

// Reference lists 0 and 1 as the calling thread built them for one or more slices of
// a picture (consecutive slices whose lists come out the same share one set); the
// set's pictures hold thread references until the picture is decoded.
struct SliceListSet {
    PictureRecord* lists[2][kRefListCapacity];
    int32_t counts[2];
    // Each entry's long-term state when the lists were built: what the slice predicts
    // from stays as it was queued, whatever later pictures' marking does.
    uint8_t long_term[2][kRefListCapacity];
};

// One slice of a queued picture. The payload buffer stays with the record from picture
// to picture and grows only when a slice is larger.
struct QueuedSlice {
    uint8_t* payload;          // RBSP after the NAL header, + spare bytes
    int32_t payload_capacity;  // usable bytes (spare bytes excluded)
    int32_t payload_length;
    int32_t list_set;  // index of the slice's lists in the slot's list sets
};

struct PictureQueueSlot {
    std::atomic<int32_t> slice_count;  // 0 = the slot is free
    uint32_t idr_flag;                 // NAL unit type 5, or non_idr_flag 0 of an MVC extension
    uint32_t reference_idc;            // nal_ref_idc of the picture's first slice
    // Per-picture slice storage, grown by the calling thread while it fills the slot.
    QueuedSlice* slices;  // slice_capacity records (AlignedAlloc)
    int32_t slice_capacity;
    SliceListSet* list_sets;  // list_set_capacity sets, the first list_set_count in use
    int32_t list_set_count;
    int32_t list_set_capacity;
    uint32_t reference_flag;      // nal_ref_idc of the first slice, read by the slot choice
    std::atomic<uint32_t> state;  // SlotState
    // Picture words, captured when the picture is queued.
    uint32_t frame_num;
    uint32_t structure;  // 0 frame, 1 top field, 2 bottom field
    uint32_t bottom_field_flag;
    uint32_t mbaff_flag;
    uint32_t idr_pic_id;
    int32_t top_poc;     // TopFieldOrderCnt
    int32_t bottom_poc;  // BottomFieldOrderCnt
    int32_t this_poc;    // the picture's own POC
    int32_t frame_poc;
    int32_t DOC;
    uint32_t pic_parameter_set_id;
    int32_t pic_init_qp_minus26;
    uint32_t num_ref_idx_l0_default_minus1;
    uint32_t num_ref_idx_l1_default_minus1;
    PictureRecord* picture;  // the frame or field being decoded
    DpbEntry* entry;
};

// The queue of pictures between the calling thread, which fills a slot with a picture's
// slices, and the workers, which take ready slots. QueueLock guards the choice of the
// next slot; nothing is taken under it.
struct PictureQueue {
    PictureQueueSlot slots[kMaxQueueSlots];
    int32_t slot_count = 0;
    std::atomic<int32_t> pending_pictures{0};  // queued pictures not yet taken
    // Counts the slots that workers have freed; the calling thread sleeps on it while it
    // waits for a free slot or a lagging picture, slot_sleeper 1 meanwhile.
    std::atomic<int32_t> slots_freed{0};
    std::atomic<int32_t> slot_sleeper{0};
    int32_t filling_slot = -1;    // slot receiving slices, -1 none
    int32_t lag_waited_doc = -1;  // the lagging picture waited for last
    int32_t taken_slot[kMaxContexts] = {};
    int32_t alternation_credit = 0;
    CriticalSection QueueLock;
};

// Every word of the slot 0, its buffers forgotten (before they are made).
void ClearQueueSlot(PictureQueueSlot* slot);
// Makes room for at least n slice records (payload buffers of new records not made
// yet); false when memory is refused, the slot then unchanged.
bool ReserveQueuedSlices(PictureQueueSlot* slot, int32_t n);
// The list set after the last one in use, made when needed and not yet counted in
// list_set_count: the caller fills it, then counts it or lets its slice share the set
// before it. Null when memory is refused.
SliceListSet* NextListSet(PictureQueueSlot* slot);
// Frees every buffer of the slot (payloads, slice records, list sets).
void FreeQueueSlot(PictureQueueSlot* slot);

// Copies the slot's picture words into the worker's context.
void CopySlotParamsToContext(const PictureQueueSlot* slot, DecoderThreadContext* ctx);

// The 256-byte pattern written after every payload (bytes 8-15, 144-159, 240-255 are
// 0xFF, the others 0x00).
void WritePayloadEndPattern(uint8_t* end);
