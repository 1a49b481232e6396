// One accelerator surface as the frame manager keeps it: the picture it holds, its
// numbering for reference lists and marking, and its state bits.
#pragma once

#include <cstdint>

// SurfaceRecord::flags.
enum SurfaceFlag : uint32_t {
    kSurfHeld = 0x4,  // lent to the host or given out for display
    kSurfShortTop = 0x8,
    kSurfShortBottom = 0x10,
    kSurfShortFrame = 0x20,
    kSurfLongTop = 0x40,
    kSurfLongBottom = 0x80,
    kSurfLongFrame = 0x100,
    kSurfAnyRef = 0x1F8,
    kSurfTopDecoded = 0x200,
    kSurfBottomDecoded = 0x400,
    kSurfComplete = 0x600,
    kSurfNotShown = 0x1000,      // output in its turn, but not to be displayed
    kSurfBeingDecoded = 0x2000,  // from the picture's start to its end
    kSurfModificationFailed = 0x4000,
    kSurfViewIncomplete = 0x8000,  // on a second-view record: read by the output path
};

// Picture structures: the index of the per-structure arrays.
enum PicStructure : uint8_t { kFrame = 0,
                              kTopField = 1,
                              kBottomField = 2 };

constexpr uint32_t kCaptionBlockBytes = 256;
// The surface index of a record that holds no surface: a frame inferred for a gap in
// frame_num, which takes part in the lists and the sliding window and is never output.
constexpr uint32_t kNoSurface = 0xFFFFFFFFu;

struct SurfaceRecord {
    int16_t width;   // PicWidthInMbs of the sequence the record was set up for
    int16_t height;  // FrameHeightInMbs of that sequence
    uint32_t surface_index;
    int64_t time;  // -1 until a slice with a time arrives
    uint32_t flags;
    int32_t FrameNum[3];  // per structure; -1 until set
    int32_t LongTermFrameIdx[3];
    int32_t PicNum[3];
    int32_t LongTermPicNum[3];
    int32_t POC[3];        // PicOrderCnt, TopFieldOrderCnt, BottomFieldOrderCnt
    int32_t DOC;           // of the first field of the frame
    uint32_t field_order;  // 3 frame-only stream, 4 bottom not before top, 0 otherwise
    uint8_t caption_bytes[3][kCaptionBlockBytes];
    uint32_t caption_counts[3];
    uint32_t view;
    SurfaceRecord* other_view;  // the same slot of the other view; null with one view
    // A picture of an earlier sequence that waits to be shown (or is still shown)
    // while the records are set up for the next: it keeps its own size until freed.
    uint32_t retired;
};

// A record may take a new picture when nothing but "not shown" is set.
inline bool IsFreeRecord(const SurfaceRecord& r) { return (r.flags & ~uint32_t(kSurfNotShown)) == 0; }
