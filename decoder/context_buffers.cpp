// Picture-size buffers of a decoding context, made for the active sequence's geometry
// (the context's words set by SetContextGeometry) at every change of picture size.
#include <algorithm>
#include <cstring>

#include "common/aligned_memory.h"
#include "decoder/context_objects.h"
#include "decoder/decoder_thread_context.h"

#include "syntax/mb_record.h"

// Also runs on a context that has no buffers yet and after a partly failed allocation, so the free
// helpers must accept null pointers.
void FreeContextBuffers(DecoderThreadContext* c) {
    AlignedFree(c->mb_records);
    AlignedFree(c->slice_map_block);
    AlignedFree(c->mb_positions);
    AlignedFree(c->intra_mode_records);
    // The leading dimensions passed here and below must match those given in AllocContextBuffers.
    FreeArray3DInt(c->pred_weights, 2);
    FreeArray3DInt(c->pred_offsets, 6);
    FreeArray4DInt(c->bipred_weights, 6, 32);
    FreeArray2D(c->mvd_edge_l0);
    FreeArray2D(c->mvd_edge_l1);
    AlignedFree(c->nnz_records);
    AlignedFree(c->direct_partition);
    AlignedFree(c->saved_bottom_rows_luma);
    AlignedFree(c->saved_bottom_rows_chroma);
    c->mb_records = nullptr;
    // slice_map points into slice_map_block, so it is cleared with it and never freed itself.
    c->slice_map_block = c->slice_map = nullptr;
    c->mb_positions = c->intra_mode_records = c->nnz_records = nullptr;
    c->pred_weights = c->pred_offsets = nullptr;
    c->bipred_weights = nullptr;
    c->mvd_edge_l0 = c->mvd_edge_l1 = nullptr;
    c->direct_partition = nullptr;
    c->saved_bottom_rows_luma = c->saved_bottom_rows_chroma = nullptr;
    c->buffers_mbs = c->buffers_width_mbs = 0;
}

// The old buffers go first, so a return of -1 leaves the context with none, even when only the
// geometry was refused.
int AllocContextBuffers(DecoderThreadContext* c) {
    FreeContextBuffers(c);
    const uint32_t w = c->pic_width_in_mbs;
    const uint32_t h = c->frame_height_in_mbs;
    const uint32_t f = c->frame_size_in_mbs;
    if (w == 0 || h == 0 || w > kMaxPicWidthInMbs || h > kMaxFrameHeightInMbs) return -1;
    // A failed allocation does not stop the later ones. The pointers are tested together at the
    // end, and the two buffers filled on the way have their own null tests.
    bool ok = true;
    c->mb_records = reinterpret_cast<MbRecord*>(AlignedAlloc(f * uint32_t(sizeof(MbRecord))));
    ok = ok && c->mb_records;
    c->slice_map_block = reinterpret_cast<SliceMapEntry*>(AlignedAlloc((w + 1) * (h + 1) * sizeof(SliceMapEntry)));
    if (c->slice_map_block) {
        std::fill_n(c->slice_map_block, (w + 1) * (h + 1), kSliceMapNotDecoded);
        // Rows are w + 1 entries apart. With w = 4 and h = 3 the block has 20 entries and
        // slice_map starts at entry 6: the left neighbour of macroblock 0 is entry 5, the one
        // above is entry 1. Above and to the right of a row's last column lies the next row's
        // column -1 entry, which also reads as not decoded.
        c->slice_map = c->slice_map_block + (w + 1) + 1;
    }
    c->mb_positions = AlignedAlloc(2 * f);
    if (c->mb_positions) {
        for (uint32_t a = 0; a < f; ++a) {
            // Column and row must each fit in a byte. With w = 120, address 250 gives column 10,
            // row 2.
            c->mb_positions[2 * a] = uint8_t(a % w);
            c->mb_positions[2 * a + 1] = uint8_t(a / w);
        }
    }
    c->intra_mode_records = AlignedAlloc(8 * f);
    AllocArray3DInt(&c->pred_weights, 2, 32, 3);
    AllocArray3DInt(&c->pred_offsets, 6, 32, 3);
    AllocArray4DInt(&c->bipred_weights, 6, 32, 32, 3);
    AllocArray2DInt(&c->mvd_edge_l0, f, 8);
    AllocArray2DInt(&c->mvd_edge_l1, f, 8);
    c->nnz_records = AlignedAlloc(16 * f);
    c->direct_partition = reinterpret_cast<int32_t*>(AlignedAlloc(4 * f));
    c->saved_bottom_rows_luma = AlignedAlloc(32 * w);
    c->saved_bottom_rows_chroma = AlignedAlloc(32 * w);
    ok = ok && c->slice_map_block && c->mb_positions && c->intra_mode_records && c->pred_weights &&
         c->pred_offsets && c->bipred_weights && c->mvd_edge_l0 && c->mvd_edge_l1 && c->nnz_records &&
         c->direct_partition && c->saved_bottom_rows_luma && c->saved_bottom_rows_chroma;
    // Freeing here returns a partly built set to all null pointers and zero sizes.
    if (!ok) {
        FreeContextBuffers(c);
        return -1;
    }
    // Set only after every allocation succeeded, so non-zero sizes mean a complete set.
    c->buffers_mbs = f;
    c->buffers_width_mbs = w;

    // Byte offsets of the 4x4 blocks in the padded planes (clause 6.4.3 order for luma),
    // frame rows and field rows.
    const int32_t s = int32_t(c->luma_width) + 64;
    const int32_t cs = s / 2;
    static constexpr int32_t kBlockX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
    static constexpr int32_t kBlockY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};
    for (int32_t field = 0; field < 2; ++field) {
        // Rows of one field lie two frame rows apart, hence the doubled pitch. For a luma_width of
        // 1920, s is 1984, and block 6 (x 8, y 4) is at 4 * 1984 + 8 = 7944 in a frame and at
        // 15880 in a field.
        const int32_t pitch = s << field;
        const int32_t cpitch = cs << field;
        for (int32_t k = 0; k < 16; ++k) c->luma_block_offset[field][k] = kBlockY[k] * pitch + kBlockX[k];
        c->chroma_block_offset[field][0] = 0;
        c->chroma_block_offset[field][1] = 4;
        // With the same width cs is 992, so the lower left chroma block starts at 3968 in a frame
        // and 7936 in a field.
        c->chroma_block_offset[field][2] = 4 * cpitch;
        c->chroma_block_offset[field][3] = 4 * cpitch + 4;
    }
    return 0;
}
