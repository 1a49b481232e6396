/*
 * Allocates, lays out and frees the tables kept for each picture and the arrays kept beside them
 * for each macroblock. Every block has its own aligned allocation, and the field views are tables
 * of row pointers into frame storage, so no samples or vectors are copied to see a picture as
 * fields. The slice map must be cleared before each new picture, because its entries tell which
 * macroblocks a slice has claimed.
 */
#include "dxva_mb/mb_side_arrays.h"

#include <new>

#include "common/aligned_memory.h"

namespace {

// The size is computed in 64 bits and bounded before it is narrowed for AlignedAlloc. A zero count
// also gives null, so callers treat an empty picture as a failed allocation. Nothing is cleared
// here; the zeros have to come from AlignedAlloc.
template <typename T>
T* AllocZeroed(uint64_t count) {
    const uint64_t bytes = count * sizeof(T);
    if (bytes == 0 || bytes > 0xFFFFFFF0u) return nullptr;
    return reinterpret_cast<T*>(AlignedAlloc(uint32_t(bytes)));
}

// The three row views of one storage block with rows_per_mb rows per macroblock row
// and row_units units per row: frame rows as stored; top-field rows r are storage rows
// 2k (r / k) + r % k, bottom-field rows those + k (k = rows_per_mb).
template <typename T>
bool MakeRowViews(T* storage, uint32_t height_mbs, uint32_t rows_per_mb, uint32_t row_units, T** views[3]) {
    const uint32_t frame_rows = height_mbs * rows_per_mb;
    const uint32_t field_rows = frame_rows / 2;
    // One array holds the pointers of all three views, frame rows first, so views[0] owns it and
    // the other two only point inside.
    T** rows = AllocZeroed<T*>(uint64_t(frame_rows) + 2 * field_rows);
    if (!rows) return false;
    views[0] = rows;
    views[1] = rows + frame_rows;
    views[2] = rows + frame_rows + field_rows;
    const uint32_t k = rows_per_mb;
    for (uint32_t r = 0; r < frame_rows; ++r) views[0][r] = storage + uint64_t(r) * row_units;
    for (uint32_t r = 0; r < field_rows; ++r) {
        // With four rows per macroblock, field row 5 is row 1 of the field's second macroblock
        // row: s = 8 * 1 + 1 = 9, so the top field reads storage row 9 and the bottom field row
        // 13.
        const uint32_t s = 2 * k * (r / k) + r % k;
        views[1][r] = storage + uint64_t(s) * row_units;
        views[2][r] = storage + uint64_t(s + k) * row_units;
    }
    return true;
}

}  // namespace

MbPictureTables* AllocPictureTables(uint32_t width_mbs, uint32_t height_mbs) {
    // Value-initialised, so pointers not yet set are null if FreePictureTables has to run early.
    MbPictureTables* t = new (std::nothrow) MbPictureTables{};
    if (!t) return nullptr;
    t->width = width_mbs;
    t->height = height_mbs;
    const uint64_t mbs = uint64_t(width_mbs) * height_mbs;
    bool ok = (t->descriptors = AllocZeroed<MbDescriptor>(mbs)) != nullptr &&
              MakeRowViews(t->descriptors, height_mbs, 1, width_mbs, t->desc_rows);
    for (uint32_t l = 0; ok && l < 2; ++l) {
        MotionVector** mv_views[3];
        int8_t** idx_views[3];
        RefPicId** id_views[3];
        ok = (t->mv[l] = AllocZeroed<MotionVector>(mbs * 16)) != nullptr &&
             (t->ref_idx[l] = AllocZeroed<int8_t>(mbs * 4)) != nullptr &&
             (t->ref_id[l] = AllocZeroed<RefPicId>(mbs * 4)) != nullptr &&
             MakeRowViews(t->mv[l], height_mbs, 4, 4 * width_mbs, mv_views) &&
             MakeRowViews(t->ref_idx[l], height_mbs, 2, 2 * width_mbs, idx_views) &&
             MakeRowViews(t->ref_id[l], height_mbs, 2, 2 * width_mbs, id_views);
        if (!ok) break;
        // MakeRowViews returns the views of one list by structure, while the tables are indexed by
        // structure and then list, hence the copy.
        for (uint32_t s = 0; s < 3; ++s) {
            t->mv_rows[s][l] = mv_views[s];
            t->ref_idx_rows[s][l] = idx_views[s];
            t->ref_id_rows[s][l] = id_views[s];
        }
    }
    if (!ok) {
        FreePictureTables(t);
        return nullptr;
    }
    return t;
}

void FreePictureTables(MbPictureTables* t) {
    if (!t) return;
    AlignedFree(t->descriptors);
    // Only view 0 is freed, here and for each list below, since views 1 and 2 share its
    // allocation.
    AlignedFree(t->desc_rows[0]);
    for (uint32_t l = 0; l < 2; ++l) {
        AlignedFree(t->mv[l]);
        AlignedFree(t->ref_idx[l]);
        AlignedFree(t->ref_id[l]);
        AlignedFree(t->mv_rows[0][l]);
        AlignedFree(t->ref_idx_rows[0][l]);
        AlignedFree(t->ref_id_rows[0][l]);
    }
    delete t;
}

// Resets the structure without freeing what it held, so it must be new or already freed.
bool AllocMbSideArrays(MbSideArrays* s, uint32_t width_mbs, uint32_t height_mbs, bool with_residual) {
    *s = MbSideArrays{};
    s->width = width_mbs;
    s->height = height_mbs;
    const uint64_t mbs = uint64_t(width_mbs) * height_mbs;
    const uint64_t map_entries = uint64_t(width_mbs + 1) * (height_mbs + 1);
    s->slice_map = AllocZeroed<std::atomic<int32_t>>(map_entries);
    // The chain stops at the first failure and leaves the later pointers null. Without residuals
    // that pointer stays null and is not an error.
    bool ok = s->slice_map && (s->mb_qp = AllocZeroed<uint8_t>(mbs)) != nullptr &&
              (s->intra_chroma_pred_mode = AllocZeroed<uint8_t>(mbs)) != nullptr &&
              (s->intra_pred_modes = AllocZeroed<uint8_t[16]>(mbs)) != nullptr &&
              (s->cbp = AllocZeroed<uint32_t>(mbs)) != nullptr &&
              (s->coded_mask = AllocZeroed<uint32_t>(mbs)) != nullptr &&
              (s->sub_mb_codes = AllocZeroed<uint32_t>(mbs)) != nullptr &&
              (s->intra_avail = AllocZeroed<uint32_t[4]>(mbs)) != nullptr &&
              (s->mvd_edges[0] = AllocZeroed<MotionVector[8]>(mbs)) != nullptr &&
              (s->mvd_edges[1] = AllocZeroed<MotionVector[8]>(mbs)) != nullptr &&
              (s->nz_counts = AllocZeroed<uint8_t[16]>(mbs)) != nullptr &&
              (s->mb_pos = AllocZeroed<uint16_t[2]>(mbs)) != nullptr &&
              (!with_residual || (s->residual = AllocZeroed<int16_t[384]>(mbs)) != nullptr);
    if (!ok) {
        FreeMbSideArrays(s);
        return false;
    }
    // The grid's first entry is the upper-left neighbour of macroblock 0.
    s->slice_map_origin = s->slice_map + width_mbs + 2;
    // The atomics are constructed in raw storage, and with kNoSlice because the zero fill would
    // read as slice 0.
    for (uint64_t i = 0; i < map_entries; ++i) new (&s->slice_map[i]) std::atomic<int32_t>(kNoSlice);
    for (uint32_t a = 0; a < mbs; ++a) {
        s->mb_pos[a][0] = uint16_t(a % width_mbs);
        s->mb_pos[a][1] = uint16_t(a / width_mbs);
    }
    for (uint32_t b = 0; b < 16; ++b) {
        // Bits 0 and 2 of the block number form the column, bits 1 and 3 the row. Block 6 is
        // column 2, row 1, so its offset is 64 + 8 = 72.
        const uint32_t x = (b & 1) | ((b >> 1) & 2), y = ((b >> 1) & 1) | ((b >> 2) & 2);
        s->luma_block_offset[b] = 64 * y + 4 * x;
    }
    return true;
}

// The reset at the end also drops slice_map_origin, which points into slice_map and is not freed
// itself, and lets ClearSliceMap return early afterwards.
void FreeMbSideArrays(MbSideArrays* s) {
    AlignedFree(s->slice_map);
    AlignedFree(s->mb_qp);
    AlignedFree(s->intra_chroma_pred_mode);
    AlignedFree(s->intra_pred_modes);
    AlignedFree(s->cbp);
    AlignedFree(s->coded_mask);
    AlignedFree(s->sub_mb_codes);
    AlignedFree(s->intra_avail);
    AlignedFree(s->mvd_edges[0]);
    AlignedFree(s->mvd_edges[1]);
    AlignedFree(s->nz_counts);
    AlignedFree(s->mb_pos);
    AlignedFree(s->residual);
    *s = MbSideArrays{};
}

// Covers the guard entries too. The relaxed stores order nothing between threads, so this has to
// finish before workers start on the picture.
void ClearSliceMap(MbSideArrays* s) {
    if (!s->slice_map) return;
    const uint64_t entries = uint64_t(s->width + 1) * (s->height + 1);
    for (uint64_t i = 0; i < entries; ++i) s->slice_map[i].store(kNoSlice, std::memory_order_relaxed);
}
