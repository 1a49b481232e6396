/*
 * Builds decoded-picture entries and decoding contexts that tests can reconstruct into without
 * running a decoder. The frame record and the optional field records get their sizes and cross
 * links first, then one allocation call works on the entry that ties them together. The
 * destructors hand the same entry or context back to the matching free function, so the test
 * objects own their buffers.
 */
#include "picture_fixture.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "common/aligned_memory.h"
#include "decoder/context_objects.h"
#include "dpb/picture_memory.h"
#include "syntax/mb_record.h"

namespace {

// The width and height passed in are always the frame's; a field record halves only the rows. A
// 32x640 frame gives fields of 32x320 luma and 16x160 chroma, with the frame's stride.
void InitRecord(PictureRecord* r, uint32_t structure, int w, int h, DpbEntry* e) {
    const int rows = structure == kFramePicture ? h : h / 2;
    r->structure = structure;
    r->width = uint32_t(w);
    r->height = uint32_t(rows);
    r->chroma_width = uint32_t(w / 2);
    r->chroma_height = uint32_t(rows / 2);
    r->stride = uint32_t(w) + 2 * kLumaPad;
    r->chroma_stride = uint32_t(w / 2) + 2 * kChromaPad;
    r->entry = e;
}

// One memset covers all rows, so they must lie contiguously, stride bytes apart. The row table
// must accept a negative first index, and a null table is skipped.
void FillPlane(uint8_t** rows, int first, int count, int pad, int stride, uint8_t v) {
    if (rows) std::memset(rows[first] - pad, v, size_t(count) * size_t(stride));
}

}  // namespace

TestEntry::TestEntry(int width, int height, bool with_fields) {
    InitRecord(&frame_, kFramePicture, width, height, &entry_);
    entry_.frame = &frame_;
    frame_.frame_link = &frame_;
    if (with_fields) {
        InitRecord(&top_, kTopField, width, height, &entry_);
        InitRecord(&bottom_, kBottomField, width, height, &entry_);
        entry_.top_field = &top_;
        entry_.bottom_field = &bottom_;
        frame_.top_link = top_.top_link = bottom_.top_link = &top_;
        frame_.bottom_link = top_.bottom_link = bottom_.bottom_link = &bottom_;
        top_.frame_link = bottom_.frame_link = &frame_;
    }
    if (AllocEntryMemory(&entry_, uint32_t(width), uint32_t(height)) != 0)
        throw std::bad_alloc();
}

TestEntry::~TestEntry() { FreeEntryMemory(&entry_); }

PictureRecord* TestEntry::record(uint32_t structure) {
    return structure == kTopField ? &top_ : structure == kBottomField ? &bottom_
                                                                      : &frame_;
}

void TestEntry::FillAll(uint8_t value) {
    const int h = int(frame_.height), ch = int(frame_.chroma_height);
    const int lm = int(kLumaMarginRows), cm = int(kChromaMarginRows);
    FillPlane(frame_.plane_y, -lm, h + 2 * lm, int(kLumaPad), int(frame_.stride), value);
    FillPlane(frame_.plane_cb, -cm, ch + 2 * cm, int(kChromaPad), int(frame_.chroma_stride), value);
    FillPlane(frame_.plane_cr, -cm, ch + 2 * cm, int(kChromaPad), int(frame_.chroma_stride), value);
    // Without field records there are no edge planes to fill. With them, each holds 16 luma or 8
    // chroma rows plus margins at both ends.
    if (!entry_.top_field) return;
    for (PictureRecord* f : {&top_, &bottom_}) {
        FillPlane(f->border_y, -lm, 16 + 2 * lm, int(kLumaPad), int(f->stride), value);
        FillPlane(f->border_cb, -cm, 8 + 2 * cm, int(kChromaPad), int(f->chroma_stride), value);
        FillPlane(f->border_cr, -cm, 8 + 2 * cm, int(kChromaPad), int(f->chroma_stride), value);
    }
}

void ContextDeleter::operator()(DecoderThreadContext* c) const {
    if (!c) return;
    FreeContextBuffers(c);
    delete c;
}

ContextPtr MakeContext(uint32_t width_mbs, uint32_t height_mbs) {
    // The smart pointer owns the context before its buffers are allocated, so a failed allocation
    // still releases it through ContextDeleter.
    ContextPtr c(new DecoderThreadContext());
    const uint32_t mbs = width_mbs * height_mbs;
    c->pic_width_in_mbs = width_mbs;
    c->pic_height_in_mbs = c->frame_height_in_mbs = height_mbs;
    c->pic_size_in_mbs = c->frame_size_in_mbs = mbs;
    c->luma_width = 16 * width_mbs;
    c->chroma_format_idc = 1;
    // Both cache pointers share one store, so a macroblock prepared through either index is seen
    // through the other.
    c->mb_cache[0] = c->mb_cache[1] = &c->mb_cache_store;
    if (AllocContextBuffers(c.get()) != 0) throw std::bad_alloc();
    return c;
}
