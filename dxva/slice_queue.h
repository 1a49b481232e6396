// The slice-parallel decoder's queue of slices of the open picture and the escaped
// bitstream of that picture. Both grow with the picture: a picture takes any number of
// slices of any size.
#pragma once

#include <cstdint>
#include <deque>

// One queued slice: its RBSP (the header part in bitstream configurations, the whole
// unit when the host parses macroblocks), followed by guard bytes.
struct SliceSlot {
    uint32_t state = 0;  // 0 free, 1 taken by a worker, 2 ready
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint32_t nal_unit_type = 0;
    uint32_t nal_ref_idc = 0;  // not 0: a reference slice
    uint32_t slice_index = 0;  // the slice number in its picture
    int64_t time = -1;
};

constexpr uint32_t kSlotGuardBytes = 16;
// The first slot buffers, made once: most pictures' slices fit them.
constexpr uint32_t kInitialSlotCapacity = 1024000;
constexpr uint32_t kInitialSlotBuffers = 4;

struct SliceQueue {
    int32_t ready_count = 0;
    int32_t doc = 0;  // DOC of the queued picture
    // std::deque keeps every slot in place while the queue grows, so that a worker's
    // reader stays valid.
    std::deque<SliceSlot> slots;
    uint32_t view = 0;
    uint32_t idr = 0;
    // A second view's inter-view reference counts of lists 0 and 1 for the queued view
    // component's anchor_pic_flag, taken on the host's thread, which rewrites them with an SPS.
    uint32_t inter_view_refs[2] = {};
    uint8_t captions[256] = {};
    uint32_t caption_count = 0;
    uint32_t write_index = 0;  // the next slot to fill

    // Copies the unit into the slot at the write index (made or enlarged as needed).
    // False when memory is exhausted (nothing is queued).
    bool Append(const uint8_t* rbsp, uint32_t length);
    void FreeAll();
};

// One picture's slice units as they arrived (start code and emulation-prevention
// bytes included), for the accelerator's bitstream buffer.
struct BitstreamSlice {
    uint32_t offset;
    uint32_t size;        // as recorded for the slice control
    uint32_t bit_offset;  // of the slice data, written by the header parse
};

struct BitstreamPictureSet {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t fill = 0;
    std::deque<BitstreamSlice> slices;

    void Clear() {
        fill = 0;
        slices.clear();
    }
    // Appends the unit and pad zero bytes; size_recorded is what the slice control
    // will give. False when memory is exhausted.
    bool Append(const uint8_t* unit, uint32_t size, uint32_t pad, uint32_t size_recorded);
    void Free();
};
