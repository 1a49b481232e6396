// The two records of the decoded picture buffer: PictureRecord, one decoded or
// decoding frame or field (planes with margins, numbering, motion rows, progress), and
// DpbEntry, the buffer entry that holds a frame record and, in streams that may carry
// fields, a top-field and a bottom-field record sharing the frame's memory.
//
// Threads. The calling thread and the workers change these records under
// H264Decoder::DpbLock, except the words that other threads read or write without it,
// which are std::atomic: the progress word and the skip mark of a picture (polled by
// workers, set by flushes), and an entry's decoded parts, output state, thread
// reference count and error mark (counted without the lock, returned by the host,
// released by workers).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct DpbEntry;

// Structure of a picture: PictureRecord::structure, DecoderThreadContext::structure.
enum PictureStructure : uint32_t {
    kFramePicture = 0,
    kTopField = 1,
    kBottomField = 2,
};

// Parts of an entry in used_mask, ref_mask and long_term_mask.
constexpr uint32_t kTopFieldBit = 1;
constexpr uint32_t kBottomFieldBit = 2;
constexpr uint32_t kBothFields = 3;

// DpbEntry::output_state.
enum OutputState : uint32_t {
    kOutputWaiting = 0,  // being decoded, or waiting for output
    kOutputFree = 1,     // returned by the host, flushed, or dropped without output
    kOutputHandedOut = 2,
};

// Added to PictureRecord::decoded_mb_rows when a picture is complete.
constexpr int32_t kPictureComplete = 10000;
// PictureRecord::time of a picture without a start time.
constexpr uint64_t kNoTime = ~0ull;

// Margins of the picture planes: luma samples left and right, rows above and below;
// the same for chroma.
constexpr uint32_t kLumaPad = 32;
constexpr uint32_t kLumaMarginRows = 40;
constexpr uint32_t kChromaPad = 16;
constexpr uint32_t kChromaMarginRows = 24;

struct PictureRecord {
    uint32_t structure;  // PictureStructure
    // Macroblock rows done, published by reconstruction; + kPictureComplete once the
    // picture is complete; 0 when the entry is reused.
    std::atomic<int32_t> decoded_mb_rows;
    // Workers sleeping on decoded_mb_rows: the publisher wakes them when it is above 0.
    mutable std::atomic<int32_t> progress_waiters;
    int32_t poc;
    // Identity as a reference: 2 x poc for frames and top fields, 2 x poc + 1 for bottom
    // fields (the fields of a marked frame or pair: 2 x the frame's poc and that + 1).
    // Marking on the calling thread rewrites it while the pair's second field may still
    // be read by a worker predicting from the first.
    std::atomic<int32_t> id_key;
    uint32_t frame_num;
    int32_t PicNum;  // frame_num at picture start; FrameNumWrap-based at list building
    int32_t LongTermPicNum;
    uint32_t LongTermFrameIdx;
    uint32_t is_long_term;
    uint32_t width, height;                // luma samples (fields: half the frame height)
    uint32_t chroma_width, chroma_height;  // chroma samples (fields: half the height)
    uint32_t stride;                       // luma row distance of the frame plane: frame width + 64
    uint32_t chroma_stride;                // chroma row distance: chroma width + 32
    // One pointer per sample row; index 0 is the first picture row, negative indices and
    // indices past the last row reach the margins. Field records index the frame's rows.
    uint8_t** plane_y;
    uint8_t** plane_cb;
    uint8_t** plane_cr;
    // Field records only: 16 luma rows and 8 chroma rows by the frame width, padded like
    // the frame's planes, that keep the field's outer rows for border padding.
    uint8_t** border_y;
    uint8_t** border_cb;
    uint8_t** border_cr;
    uint8_t* mb_kind_map;          // MbKind per macroblock of this frame or field; 16x16 also
                                   // for P_Skip and for direct macroblocks of one motion
    int8_t** ref_idx_rows[2];      // per list, reference index per 8x8 block
    int32_t** ref_pic_id_rows[2];  // per list, id_key of the reference per 8x8 block
    int32_t** mv_rows[2];          // per list, motion vector (two int16) per 4x4 block
    uint8_t** field_mb_map;        // per macroblock: 1 when field-coded
    int32_t DOC;
    uint64_t time;                     // start time of the sample that began the picture, kNoTime for none
    std::atomic<uint32_t> bSkipFrame;  // 1: output as a picture to skip
    uint32_t skip_decoding;            // 1: the worker does not decode this field
    // The entry's frame record, its top field and its bottom field. A frame links to
    // itself and to both fields; a field to its frame, and to its sibling once the pair
    // (or the frame) is marked.
    PictureRecord* frame_link;
    PictureRecord* top_link;
    PictureRecord* bottom_link;
    DpbEntry* entry;
};

// Workers read is_long_term of the pictures they predict from while the calling thread
// marks the next picture: a flag that is already clear is left unwritten.
inline void ClearLongTermFlag(PictureRecord* p) {
    if (p->is_long_term) p->is_long_term = 0;
}

struct DpbEntry {
    std::atomic<uint32_t> used_mask;  // decoded parts (kTopFieldBit | kBottomFieldBit)
    uint32_t ref_mask;                // parts used for reference, short- or long-term
    uint32_t long_term_mask;          // parts marked long-term
    uint32_t frame_num;
    int32_t FrameNumWrap;  // set at list building and at marking
    uint32_t LongTermFrameIdx;
    std::atomic<uint32_t> output_state;  // OutputState
    int32_t poc;                         // frame PicOrderCnt, the smaller POC of a pair, a single field's
    int32_t top_poc;                     // TopFieldOrderCnt given at picture start
    int32_t bottom_poc;                  // BottomFieldOrderCnt given at picture start
    // Output order key: poc when stored, moved ahead of a new sequence at IDR pictures,
    // memory_management_control_operation 5 and frame_num gaps, lowered by stale drops.
    int32_t output_poc;
    uint32_t is_frame_coded;  // 1 decoded as one frame picture, 0 as a field pair
    // List positions of queued or decoding pictures that name this entry (>= 0).
    std::atomic<int32_t> thread_refs;
    PictureRecord* frame;
    PictureRecord* top_field;     // null in ref_pic_manager_frame_only
    PictureRecord* bottom_field;  // null in ref_pic_manager_frame_only
    // DOC of the picture held, -1 at creation: view-0 entries the first field's DOC
    // (bit 1 clear), view-1 entries the DOC itself.
    int32_t DOC;
    uint32_t marking_done;  // 1 once the picture's reference marking has run
    // 1 when a slice failed, a reference list came out broken, or decoding was stopped.
    std::atomic<uint32_t> error_decoding;
    uint8_t caption_data[3][256];  // caption SEI bytes: frame, top field, bottom field
    uint32_t caption_length[3];    // 1 to 255, 0 when empty
    // Set with bSkipFrame by the slice analysis for an unpaired first field: at the end
    // of decoding both field records' progress words take the frame's.
    uint32_t complete_fields_flag;
    uint32_t view;         // 0 base view, 1 second view
    DpbEntry* other_view;  // the other view's entry at the same index, or null

    // A frame inferred for a gap in frame_num (clause 8.2.5.2): a short-term reference
    // without samples, never output.
    uint32_t non_existing;
    // 1 once the chroma planes hold their starting 128 (what an area never decoded
    // shows): pool entries get it when they first take a picture, so entries never used
    // are never written.
    uint32_t chroma_filled;
    // The frame's planes and motion tables (AllocEntryMemory), and the block's size.
    uint8_t* frame_memory;
    size_t frame_memory_bytes;
};
