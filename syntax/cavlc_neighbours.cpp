// H264SyntaxReader_cavlc::LoadNeighbourContext: position, availability of the
// neighbours A (left), B (top), C (top-right), D (top-left) in the slice, the intra
// sample-availability masks, the intra mode cache of I_NxN, the non-zero counts, and the
// motion caches of inter macroblocks, for frames and field pictures.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "mb/direct_prediction.h"
#include "syntax/intra_neighbours.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

inline void SetEntry(DecoderThreadContext* ctx, int list, int entry, int32_t mv, int8_t ref) {
    StoreMv(ctx->mv_cache[list][entry], mv);
    ctx->ref_idx_cache[list][entry] = ref;
}

inline void SetMissing(DecoderThreadContext* ctx, int list, int entry) {
    SetEntry(ctx, list, entry, 0, kRefUnavailable);
}

// Neighbour caches of one list from the picture's rows. X, Y: first 4x4 column and row
// of the macroblock; x8, y8 the same in 8x8 blocks.
void LoadMotion(DecoderThreadContext* ctx, int list, int32_t kind, bool a, bool b, bool c,
                bool d) {
    const MbCache* cache = ctx->mb_cache[0];
    const PictureRecord* pic = ctx->current_picture;
    int32_t* const* mv = pic->mv_rows[list];
    int8_t* const* ref = pic->ref_idx_rows[list];
    const int X = cache->mb_x4, Y = cache->mb_y4;
    const int x8 = X >> 1, y8 = Y >> 1;

    if (d) {
        const int32_t v = mv[Y - 1][X - 1];
        const int8_t r = ref[y8 - 1][x8 - 1];
        SetEntry(ctx, list, 2, v, r);
        SetEntry(ctx, list, 3, v, r);
    } else {
        SetMissing(ctx, list, 2);
        SetMissing(ctx, list, 3);
    }
    if (c)
        SetEntry(ctx, list, 8, mv[Y - 1][X + 4], ref[y8 - 1][x8 + 2]);
    else
        SetMissing(ctx, list, 8);

    if (kind <= kMb16x16) {
        if (b)
            SetEntry(ctx, list, 4, mv[Y - 1][X], ref[y8 - 1][x8]);
        else
            SetMissing(ctx, list, 4);
        if (a)
            SetEntry(ctx, list, 11, mv[Y][X - 1], ref[y8][x8 - 1]);
        else
            SetMissing(ctx, list, 11);
        return;
    }

    if (b) {
        const int32_t* row = mv[Y - 1];
        const int8_t r0 = ref[y8 - 1][x8], r1 = ref[y8 - 1][x8 + 1];
        SetEntry(ctx, list, 4, row[X], r0);
        SetEntry(ctx, list, 5, row[X + 1], r0);
        SetEntry(ctx, list, 6, row[X + 2], r1);
        SetEntry(ctx, list, 7, row[X + 3], r1);
    } else {
        for (int e = 4; e < 8; ++e) SetMissing(ctx, list, e);
    }
    // Column 3 holds A's right column; column 2 repeats it as neighbour D of the
    // left-column blocks below the first.
    if (a) {
        const int8_t r0 = ref[y8][x8 - 1], r1 = ref[y8 + 1][x8 - 1];
        const int32_t v0 = mv[Y][X - 1], v1 = mv[Y + 1][X - 1], v2 = mv[Y + 2][X - 1];
        SetEntry(ctx, list, 10, v0, r0);
        SetEntry(ctx, list, 11, v0, r0);
        SetEntry(ctx, list, 18, v1, r0);
        SetEntry(ctx, list, 19, v1, r0);
        SetEntry(ctx, list, 26, v2, r1);
        SetEntry(ctx, list, 27, v2, r1);
        SetEntry(ctx, list, 35, mv[Y + 3][X - 1], r1);
    } else {
        for (int e : {10, 11, 18, 19, 26, 27, 35}) SetMissing(ctx, list, e);
    }
    // Blocks decoded later in the macroblock, or right of it.
    for (int e : {14, 16, 24, 30, 32}) SetMissing(ctx, list, e);
}

inline void FillNnz(uint8_t* nnz, std::initializer_list<int> entries, uint8_t v) {
#pragma GCC unroll 8
    for (int e : entries) nnz[e] = v;
}

}  // namespace

void H264SyntaxReader_cavlc::LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) {
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    const int mb_x = ctx->mb_positions[2 * addr];
    const int mb_y = ctx->mb_positions[2 * addr + 1];
    cache->mb_x = mb_x;
    cache->mb_y = mb_y;
    cache->mb_x4 = 4 * mb_x;
    cache->mb_y4 = 4 * mb_y;

    const uint32_t width = ctx->pic_width_in_mbs;
    const uint32_t stride = width + 1;
    SliceMapEntry* map = ctx->slice_map + addr + uint32_t(mb_y);
    const SliceMapEntry sn = SliceMapEntry(ctx->slice_number);
    *map = sn;
    const bool a = map[-1] == sn;
    const bool b = *(map - stride) == sn;
    const bool c = *(map - stride + 1) == sn;
    const bool d = *(map - stride - 1) == sn;

    MbRecord* records = ctx->mb_records;
    MbRecord* mb = &records[addr];
    mb->left_available = a;
    mb->top_available = b;
    const int32_t kind_a = a ? records[addr - 1].mb_kind : -1;
    const int32_t kind_b = b ? records[addr - width].mb_kind : -1;

    if (IsIntraKind(kind)) {
        const int32_t kind_c = c ? records[addr - width + 1].mb_kind : -1;
        const int32_t kind_d = d ? records[addr - width - 1].mb_kind : -1;
        LoadIntraNeighbours(ctx, kind, kind_a, kind_b, kind_c, kind_d);
    }

    uint8_t* nnz = ctx->nnz_cache;
    if (skip_run != -1) {
        std::memset(ctx->nnz_records + 16 * addr, 0, 16);
    } else {
        LoadNnzAbove(nnz, b ? ctx->nnz_records + 16 * (addr - width) : nullptr);
        if (a) {
            const uint8_t* ra = ctx->nnz_records + 16 * (addr - 1);
            nnz[11] = ra[0];
            nnz[19] = ra[1];
            nnz[27] = ra[2];
            nnz[35] = ra[3];
            nnz[8] = ra[7];
            nnz[16] = ra[8];
            nnz[32] = ra[10];
            nnz[40] = ra[11];
        } else {
            FillNnz(nnz, {11, 19, 27, 35, 8, 16, 32, 40}, kNnzUnavailable);
        }
    }

    if (kind > kMb8x8) return;
    if (ctx->slice_kind == kSliceB) {
        const uint32_t lists = uint32_t(mb->pred_flags[0] | mb->pred_flags[1] | mb->pred_flags[2] |
                                        mb->pred_flags[3]);
        if (lists & kPredL0) LoadMotion(ctx, 0, kind, a, b, c, d);
        if (lists & kPredL1) LoadMotion(ctx, 1, kind, a, b, c, d);
    } else {
        LoadMotion(ctx, 0, kind, a, b, c, d);
    }
}

void H264SyntaxReader_cavlc::LoadNeighbourContextIntra(DecoderThreadContext* ctx, int32_t kind) {
    LoadNeighbourContext(ctx, kind);
}
