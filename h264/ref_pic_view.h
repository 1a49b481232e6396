// The small view of the reference pictures that list building and marking work on: one
// plain record per frame (or field pair) of a decoded picture buffer, filled by the
// decoder that owns the buffer, and list entries that name a frame of the view and a
// structure. Each decoder keeps its own buffer records and translates to and from the
// view; the rules live once, over the view.
#pragma once

#include <cstdint>

// Structures: of the current picture and of a list entry.
constexpr uint8_t kRefFrame = 0;
constexpr uint8_t kRefTopField = 1;
constexpr uint8_t kRefBottomField = 2;

// Field bits of RefPicFrame::reference and ::long_term (a field's bit is its structure).
constexpr uint8_t kRefTopBit = 1;
constexpr uint8_t kRefBottomBit = 2;
constexpr uint8_t kRefBothBits = 3;

// Frames a view holds at most (list building and marking keep their work on the stack).
constexpr uint32_t kMaxRefViewFrames = 128;
// Positions of a reference list: the 32 entries of the longest active list and one
// more, which list modification shifts into.
constexpr uint32_t kRefListLength = 33;
// Active entries of a list at most (num_ref_idx_lX_active_minus1 + 1).
constexpr uint32_t kMaxActiveRefs = 32;

struct RefPicFrame {
    uint32_t id;  // the owner's handle (its buffer entry); the rules never read it
    uint32_t frame_num;
    uint32_t LongTermFrameIdx;
    int32_t PicOrderCnt;       // of the frame or pair; of a lone field, its own
    int32_t FieldOrderCnt[2];  // TopFieldOrderCnt, BottomFieldOrderCnt
    int32_t DOC;               // decode order: a candidate decodes before the current picture
    uint8_t reference;         // fields used for reference, short or long term
    uint8_t long_term;         // fields used for long-term reference (within reference)
    uint8_t non_existing;      // inferred for a gap in frame_num: no samples
    uint8_t reserved;
    // Picture numbers for the current picture (DerivePicNums): index 0 the frame, 1 the
    // top field, 2 the bottom field.
    int32_t FrameNumWrap;
    int32_t PicNum[3];
    int32_t LongTermPicNum[3];
};

struct RefPicView {
    RefPicFrame* frames;
    uint32_t count;  // at most kMaxRefViewFrames are looked at
};

// A list position: a frame of the view with a structure (frame, top or bottom field).
constexpr uint16_t kNoRefFrame = 0xFFFF;    // an empty position
constexpr uint16_t kInterViewRef = 0xFFFE;  // the base view's picture of the access unit
struct RefListEntry {
    uint16_t frame;
    uint8_t structure;
    uint8_t reserved;
};
constexpr RefListEntry kEmptyRefEntry = {kNoRefFrame, 0, 0};
inline bool operator==(const RefListEntry& a, const RefListEntry& b) {
    return a.frame == b.frame && a.structure == b.structure;
}

// The picture being decoded, as list building and marking see it.
struct RefCurrentPicture {
    uint32_t structure;  // kRefFrame, kRefTopField, kRefBottomField
    uint32_t frame_num;
    uint32_t MaxFrameNum;
    int32_t PicOrderCnt;  // of the current frame or field (B lists)
    int32_t DOC;
};
