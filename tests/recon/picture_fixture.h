// Pictures and decoding contexts for the reconstruction tests: a DpbEntry with real
// padded planes (the picture buffer's own allocation), optionally with its two field
// records, and a zeroed DecoderThreadContext around it.
#pragma once

#include <cstdint>
#include <memory>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"

class TestEntry {
public:
    // width, height: luma samples of the frame (multiples of 16; with fields, of 32).
    TestEntry(int width, int height, bool with_fields);
    ~TestEntry();
    TestEntry(const TestEntry&) = delete;
    TestEntry& operator=(const TestEntry&) = delete;

    DpbEntry* entry() { return &entry_; }
    PictureRecord* frame() { return &frame_; }
    PictureRecord* top() { return &top_; }
    PictureRecord* bottom() { return &bottom_; }
    PictureRecord* record(uint32_t structure);

    // Every byte of the planes and edge planes, margins included, := value.
    void FillAll(uint8_t value);

private:
    DpbEntry entry_{};
    PictureRecord frame_{}, top_{}, bottom_{};
};

// A zero-filled context whose reconstruction cache pointers are set, with the
// picture-size buffers of a picture of w x h macroblocks.
struct ContextDeleter {
    void operator()(DecoderThreadContext* c) const;
};
using ContextPtr = std::unique_ptr<DecoderThreadContext, ContextDeleter>;
ContextPtr MakeContext(uint32_t width_mbs, uint32_t height_mbs);
