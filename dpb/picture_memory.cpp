#include "dpb/picture_memory.h"

#include "common/aligned_memory.h"

#include <cstdint>

namespace {

// Field row tables index field rows from -margin / 2 to rows / 2 + margin / 2 - 1.
constexpr uint32_t kFieldLumaMargin = kLumaMarginRows / 2;
constexpr uint32_t kFieldChromaMargin = kChromaMarginRows / 2;

// A field's sample-row table over the frame's: field row i is frame row 2i + parity.
uint8_t** FieldRowTable(uint8_t** frame_rows, uint32_t field_rows, uint32_t margin,
                        uint32_t parity) {
    if (!frame_rows) return nullptr;
    uint32_t entries = field_rows + 2 * margin;
    uint8_t** table = reinterpret_cast<uint8_t**>(AlignedAlloc(entries * sizeof(uint8_t*)));
    if (!table) return nullptr;
    table += margin;
    for (int32_t i = -int32_t(margin); i < int32_t(field_rows + margin); ++i)
        table[i] = frame_rows[2 * i + int32_t(parity)];
    return table;
}

void FreeFieldRowTable(uint8_t** table, uint32_t margin) {
    if (table) AlignedFree(table - margin);
}

// A field's motion-row table: field row i lies in field macroblock row i / per_mb, which
// is frame macroblock row 2 (i / per_mb) + parity.
template <typename T>
T** FieldMotionTable(T** frame_rows, uint32_t field_rows, uint32_t per_mb, uint32_t parity) {
    if (!frame_rows || field_rows == 0) return nullptr;
    T** table = reinterpret_cast<T**>(AlignedAlloc(field_rows * sizeof(T*)));
    if (!table) return nullptr;
    for (uint32_t i = 0; i < field_rows; ++i)
        table[i] = frame_rows[2 * per_mb * (i / per_mb) + parity * per_mb + i % per_mb];
    return table;
}

// The frame's planes and motion tables share one block, which large pages can back
// (far fewer first-write faults, and a reference's rows within few TLB entries). Parts
// every picture writes come first, so that the block's whole 2 MiB spans hold only
// memory a used entry touches anyway; the small-page tail holds the rest. A cache line
// of no one's bytes lies before each part and after the last, as separate blocks' edges
// did: a read a little outside a part stays inside the block, and the address-checked
// builds see it.
struct FrameLayout {
    enum Part { kY,
                kCb,
                kCr,
                kMv,
                kPicId = kMv + 2,
                kRefIdx = kPicId + 2,
                kKindMap = kRefIdx + 2,
                kFieldMap,
                kParts };
    uint64_t start[kParts], bytes[kParts], total;

    FrameLayout(uint32_t w, uint32_t h) {
        uint64_t at = 0;
        auto part = [&](int k, uint64_t size) {
            start[k] = at + 64;
            bytes[k] = size;
            at = start[k] + ((size + 63) & ~uint64_t(63));  // parts start on cache lines
        };
        part(kY, PaddedPlaneBytes(h, w, kLumaPad));
        part(kCb, PaddedPlaneBytes(h / 2, w / 2, kChromaPad));
        part(kCr, PaddedPlaneBytes(h / 2, w / 2, kChromaPad));
        for (int l = 0; l < 2; ++l) part(kMv + l, uint64_t(h / 4) * (w / 4) * sizeof(int32_t));
        for (int l = 0; l < 2; ++l) part(kPicId + l, uint64_t(h / 8) * (w / 8) * sizeof(int32_t));
        for (int l = 0; l < 2; ++l) part(kRefIdx + l, uint64_t(h / 8) * (w / 8));
        part(kKindMap, (w / 16) * (h / 16));
        part(kFieldMap, (w / 16) * (h / 16));
        total = at + 64;
    }
};

int32_t AllocFrameMemory(DpbEntry* e, uint32_t w, uint32_t h) {
    using L = FrameLayout;
    PictureRecord* f = e->frame;
    const FrameLayout at(w, h);
    // A size the address space cannot hold is refused, like any failed allocation.
    uint8_t* m = at.total <= uint64_t(SIZE_MAX) ? AllocLargeBlock(size_t(at.total)) : nullptr;
    e->frame_memory = m;
    e->frame_memory_bytes = m ? size_t(at.total) : 0;
    if (!m) return -1;
    uint64_t unused = 0;
    for (int k = 0; k < L::kParts; ++k) {
        MarkNoOnesBytes(m + unused, size_t(at.start[k] - unused));
        unused = at.start[k] + at.bytes[k];
    }
    MarkNoOnesBytes(m + unused, size_t(at.total - unused));
    PaddedPlaneOver(&f->plane_y, m + at.start[L::kY], h, w, kLumaPad);
    PaddedPlaneOver(&f->plane_cb, m + at.start[L::kCb], h / 2, w / 2, kChromaPad);
    PaddedPlaneOver(&f->plane_cr, m + at.start[L::kCr], h / 2, w / 2, kChromaPad);
    f->mb_kind_map = m + at.start[L::kKindMap];
    for (int l = 0; l < 2; ++l) {
        ArrayRowsOver(reinterpret_cast<uint8_t***>(&f->ref_idx_rows[l]), m + at.start[L::kRefIdx + l], h / 8, w / 8);
        ArrayRowsOver(&f->ref_pic_id_rows[l], reinterpret_cast<int32_t*>(m + at.start[L::kPicId + l]), h / 8, w / 8);
        ArrayRowsOver(&f->mv_rows[l], reinterpret_cast<int32_t*>(m + at.start[L::kMv + l]), h / 4, w / 4);
    }
    ArrayRowsOver(&f->field_mb_map, m + at.start[L::kFieldMap], h / 16, w / 16);
    bool ok = f->plane_y && f->plane_cb && f->plane_cr && f->field_mb_map;
    for (int l = 0; l < 2; ++l) ok = ok && f->ref_idx_rows[l] && f->ref_pic_id_rows[l] && f->mv_rows[l];
    return ok ? 0 : -1;
}

int32_t AllocFieldMemory(PictureRecord* field, const PictureRecord* f, uint32_t w,
                         uint32_t h) {
    uint32_t parity = field->structure == kBottomField ? 1 : 0;
    field->plane_y = FieldRowTable(f->plane_y, h / 2, kFieldLumaMargin, parity);
    field->plane_cb = FieldRowTable(f->plane_cb, h / 4, kFieldChromaMargin, parity);
    field->plane_cr = FieldRowTable(f->plane_cr, h / 4, kFieldChromaMargin, parity);
    AllocPaddedPlane(&field->border_y, 16, w, kLumaPad);
    AllocPaddedPlane(&field->border_cb, 8, w / 2, kChromaPad);
    AllocPaddedPlane(&field->border_cr, 8, w / 2, kChromaPad);
    field->mb_kind_map = AlignedAlloc((w / 16) * (h / 16) / 2);
    for (int l = 0; l < 2; ++l) {
        field->ref_idx_rows[l] = FieldMotionTable(f->ref_idx_rows[l], h / 16, 2, parity);
        field->ref_pic_id_rows[l] = FieldMotionTable(f->ref_pic_id_rows[l], h / 16, 2, parity);
        field->mv_rows[l] = FieldMotionTable(f->mv_rows[l], h / 8, 4, parity);
    }
    field->field_mb_map = FieldMotionTable(f->field_mb_map, h / 32, 1, parity);
    bool ok = field->plane_y && field->plane_cb && field->plane_cr && field->border_y &&
              field->border_y[0] && field->border_cb && field->border_cb[0] &&
              field->border_cr && field->border_cr[0] && field->mb_kind_map &&
              field->field_mb_map;
    for (int l = 0; l < 2; ++l)
        ok = ok && field->ref_idx_rows[l] && field->ref_pic_id_rows[l] && field->mv_rows[l];
    return ok ? 0 : -1;
}

void FreeFieldMemory(PictureRecord* field) {
    FreeFieldRowTable(field->plane_y, kFieldLumaMargin);
    FreeFieldRowTable(field->plane_cb, kFieldChromaMargin);
    FreeFieldRowTable(field->plane_cr, kFieldChromaMargin);
    FreePaddedPlane(field->border_y, kLumaPad);
    FreePaddedPlane(field->border_cb, kChromaPad);
    FreePaddedPlane(field->border_cr, kChromaPad);
    AlignedFree(field->mb_kind_map);
    for (int l = 0; l < 2; ++l) {
        AlignedFree(field->ref_idx_rows[l]);
        AlignedFree(field->ref_pic_id_rows[l]);
        AlignedFree(field->mv_rows[l]);
    }
    AlignedFree(field->field_mb_map);
}

void FreeFrameMemory(DpbEntry* e) {
    PictureRecord* f = e->frame;
    FreePaddedPlaneRows(f->plane_y, kLumaPad);
    FreePaddedPlaneRows(f->plane_cb, kChromaPad);
    FreePaddedPlaneRows(f->plane_cr, kChromaPad);
    for (int l = 0; l < 2; ++l) {
        FreeArrayRows(f->ref_idx_rows[l]);
        FreeArrayRows(f->ref_pic_id_rows[l]);
        FreeArrayRows(f->mv_rows[l]);
    }
    FreeArrayRows(f->field_mb_map);
    FreeLargeBlock(e->frame_memory, e->frame_memory_bytes);
    e->frame_memory = nullptr;
    e->frame_memory_bytes = 0;
}

}  // namespace

int32_t AllocEntryMemory(DpbEntry* entry, uint32_t width, uint32_t height, ChromaStart chroma) {
    if (!entry || !entry->frame) return -1;
    entry->chroma_filled = 0;
    int32_t result = AllocFrameMemory(entry, width, height);
    // Field tables point into the frame's memory: made only over a complete frame.
    if (result == 0 && entry->top_field && entry->bottom_field) {
        if (AllocFieldMemory(entry->top_field, entry->frame, width, height) != 0) result = -1;
        if (AllocFieldMemory(entry->bottom_field, entry->frame, width, height) != 0) result = -1;
    }
    if (result == 0 && chroma == ChromaStart::kFilled) FillEntryChroma(entry);
    return result;
}

void FillEntryChroma(DpbEntry* entry) {
    if (entry->chroma_filled) return;
    const PictureRecord* f = entry->frame;
    FillPaddedPlane(f->plane_cb, f->height / 2, f->width / 2, kChromaPad, 128);
    FillPaddedPlane(f->plane_cr, f->height / 2, f->width / 2, kChromaPad, 128);
    // The fields' border planes exist only over a frame with both field records.
    if (entry->top_field && entry->bottom_field) {
        for (const PictureRecord* field : {entry->top_field, entry->bottom_field}) {
            FillPaddedPlane(field->border_cb, 8, f->width / 2, kChromaPad, 128);
            FillPaddedPlane(field->border_cr, 8, f->width / 2, kChromaPad, 128);
        }
    }
    entry->chroma_filled = 1;
}

void FreeEntryMemory(DpbEntry* entry) {
    if (!entry) return;
    if (entry->frame) FreeFrameMemory(entry);
    if (entry->top_field) FreeFieldMemory(entry->top_field);
    if (entry->bottom_field) FreeFieldMemory(entry->bottom_field);
}
