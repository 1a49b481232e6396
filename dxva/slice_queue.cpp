/*
 * Keeps slice data in two forms: one reusable buffer per slice for the workers, and one growing
 * block per picture with a list of offsets. Append in the slice queue only fills the slot at
 * write_index; the caller sets its state and advances the index under its own lock. Both forms
 * grow by allocating the new block before freeing the old, so a failed allocation leaves the
 * existing data usable.
 */
#include "dxva/slice_queue.h"

#include <algorithm>
#include <cstring>

#include "common/aligned_memory.h"

namespace {

// A fresh slot buffer: 0xCD, then 100 zero bytes and 100 bytes 0xFF at its end, so
// that a reader running past a unit meets a stop pattern.
uint8_t* NewSlotBuffer(uint32_t bytes) {
    uint8_t* b = AlignedAlloc(bytes);
    if (!b) return nullptr;
    std::memset(b, 0xCD, bytes);
    if (bytes >= 200) {
        std::memset(b + bytes - 200, 0x00, 100);
        std::memset(b + bytes - 100, 0xFF, 100);
    }
    return b;
}

}  // namespace

bool SliceQueue::Append(const uint8_t* rbsp, uint32_t length) {
    while (slots.size() <= write_index) {
        slots.emplace_back();
        SliceSlot& s = slots.back();
        // The first slots get a buffer in advance; later ones start at capacity 0 and are sized by
        // their first slice. A failed allocation also leaves capacity 0, so it is tried again
        // below.
        if (slots.size() <= kInitialSlotBuffers) {
            s.buffer = NewSlotBuffer(kInitialSlotCapacity + kSlotGuardBytes);
            s.capacity = s.buffer ? kInitialSlotCapacity : 0;
        }
    }
    SliceSlot& s = slots[write_index];
    if (s.capacity < length) {
        // Computed in 64 bits so that doubling cannot wrap. The old content is not copied, since
        // the slice overwrites it.
        const uint64_t bytes = std::max<uint64_t>(2 * uint64_t(length) + kSlotGuardBytes, 1000);
        if (bytes > 0xFFFFFFFFu) return false;
        uint8_t* b = NewSlotBuffer(uint32_t(bytes));
        if (!b) return false;
        AlignedFree(s.buffer);
        s.buffer = b;
        s.capacity = uint32_t(bytes) - kSlotGuardBytes;
    }
    std::memcpy(s.buffer, rbsp, length);
    // A stop pattern directly behind the data, where an older, longer slice may have left bytes.
    // These 16 bytes lie in the guard area, which capacity leaves out.
    std::memset(s.buffer + length, 0x00, 8);
    std::memset(s.buffer + length + 8, 0xFF, 8);
    s.length = length;
    return true;
}

void SliceQueue::FreeAll() {
    for (SliceSlot& s : slots) AlignedFree(s.buffer);
    slots.clear();
    write_index = 0;
    ready_count = 0;
}

// Adds a unit and its zero padding to the block. Slices are recorded by offset, which stays valid
// when the block moves. Example: with capacity 65536, fill 60000, size 10000 and pad 16, need is
// 70016 and the block grows to 131072.
bool BitstreamPictureSet::Append(const uint8_t* unit, uint32_t size, uint32_t pad, uint32_t size_recorded) {
    const uint64_t need = uint64_t(fill) + size + pad;
    if (need > 0xFFFFFFF0u) return false;
    if (need > capacity) {
        uint64_t grown = std::max<uint64_t>(need, 2 * uint64_t(capacity));
        grown = std::min<uint64_t>(std::max<uint64_t>(grown, 1 << 16), 0xFFFFFFF0u);
        uint8_t* d = AlignedAlloc(uint32_t(grown));
        if (!d) return false;
        if (fill) std::memcpy(d, data, fill);
        AlignedFree(data);
        data = d;
        capacity = uint32_t(grown);
    }
    slices.push_back({fill, size_recorded, 0});
    std::memcpy(data + fill, unit, size);
    std::memset(data + fill + size, 0, pad);
    fill += size + pad;
    return true;
}

// Pointer and capacity are reset together, so a later Append allocates afresh.
void BitstreamPictureSet::Free() {
    AlignedFree(data);
    data = nullptr;
    capacity = 0;
    Clear();
}
