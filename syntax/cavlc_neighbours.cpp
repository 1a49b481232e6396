// H264SyntaxReader_cavlc::LoadNeighbourContext: position, availability of the
// neighbours A (left), B (top), C (top-right), D (top-left) in the slice, the intra
// sample-availability masks, the intra mode cache of I_NxN, the non-zero counts, and the
// motion caches of inter macroblocks, for frames and field pictures.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "common/cache_hint.h"
#include "dpb/picture_record.h"
#include "mb/direct_prediction.h"
#include "syntax/intra_neighbours.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cavlc.h"

namespace {

// One list's caches for LoadMotion.
template <bool kWhole>
[[gnu::always_inline]] inline void LoadListMotion(DecoderThreadContext* ctx, int32_t* const* mv, int8_t* const* ref,
                                                  int list, ptrdiff_t X, ptrdiff_t Y, ptrdiff_t x8, ptrdiff_t y8,
                                                  bool a, bool b, bool c, bool d) {
    int16_t(*mvc)[2] = ctx->mv_cache[list];
    int8_t* refc = ctx->ref_idx_cache[list];

    int32_t vd = 0, vc = 0;
    int8_t rd = kRefUnavailable, rc = kRefUnavailable, rb0 = kRefUnavailable, rb1 = kRefUnavailable,
           ra0 = kRefUnavailable, ra1 = kRefUnavailable;
    int32_t vb[4] = {0, 0, 0, 0}, va[4] = {0, 0, 0, 0};
    if (b || c || d) {
        // The row above, read once for B, C and D.
        const int32_t* row = mv[Y - 1];
        const int8_t* refs = ref[y8 - 1];
        // What B and C of the macroblocks a few to the right read (16 vectors to a cache
        // line).
        HintRead(row + X, 64);
        if (d) {
            vd = row[X - 1];
            rd = refs[x8 - 1];
        }
        if (c) {
            vc = row[X + 4];
            rc = refs[x8 + 2];
        }
        if (b) {
            if constexpr (kWhole) {
                vb[0] = row[X];
            } else {
                std::memcpy(vb, row + X, 16);
                rb1 = refs[x8 + 1];
            }
            rb0 = refs[x8];
        }
    }
    if (a) {
        va[0] = mv[Y][X - 1];
        ra0 = ref[y8][x8 - 1];
        if constexpr (!kWhole) {
            va[1] = mv[Y + 1][X - 1];
            va[2] = mv[Y + 2][X - 1];
            va[3] = mv[Y + 3][X - 1];
            ra1 = ref[y8 + 1][x8 - 1];
        }
    }

    StoreMvPair(mvc[2], vd);
    refc[2] = refc[3] = rd;
    StoreMv(mvc[8], vc);
    refc[8] = rc;
    if constexpr (kWhole) {
        StoreMv(mvc[4], vb[0]);
        refc[4] = rb0;
        StoreMv(mvc[11], va[0]);
        refc[11] = ra0;
        return;
    }
    std::memcpy(mvc[4], vb, 16);
    refc[4] = refc[5] = rb0;
    refc[6] = refc[7] = rb1;
    // Column 3 holds A's right column; column 2 repeats it as neighbour D of the
    // left-column blocks below the first.
    StoreMvPair(mvc[10], va[0]);
    StoreMvPair(mvc[18], va[1]);
    StoreMvPair(mvc[26], va[2]);
    StoreMv(mvc[35], va[3]);
    refc[10] = refc[11] = refc[18] = refc[19] = ra0;
    refc[26] = refc[27] = refc[35] = ra1;
    // Blocks decoded later in the macroblock, or right of it.
    static constexpr uint8_t kLater[5] = {14, 16, 24, 30, 32};
#pragma GCC unroll 5
    for (const uint8_t e : kLater) {
        StoreMv(mvc[e], 0);
        refc[e] = kRefUnavailable;
    }
}

// Neighbour caches of the lists in `lists` (kPredL0, kPredL1) from the picture's rows,
// both lists in one call; a missing neighbour gives (0, 0) and kRefUnavailable. X, Y:
// first 4x4 column and row of the macroblock; x8, y8 the same in 8x8 blocks. kWhole: the
// macroblock is one partition (or skipped), which reads entries 2, 3, 4, 8 and 11 only.
// Each list's values are read before its first store, which could otherwise alias the
// row tables.
template <bool kWhole>
[[gnu::always_inline]] inline void LoadMotionLists(DecoderThreadContext* ctx, uint32_t lists, bool a, bool b, bool c,
                                                   bool d) {
    const MbCache* cache = ctx->mb_cache[0];
    const PictureRecord* pic = ctx->current_picture;
    const ptrdiff_t X = cache->mb_x4, Y = cache->mb_y4;
    const ptrdiff_t x8 = X >> 1, y8 = Y >> 1;
    if (lists & kPredL0) LoadListMotion<kWhole>(ctx, pic->mv_rows[0], pic->ref_idx_rows[0], 0, X, Y, x8, y8, a, b, c, d);
    if (lists & kPredL1) LoadListMotion<kWhole>(ctx, pic->mv_rows[1], pic->ref_idx_rows[1], 1, X, Y, x8, y8, a, b, c, d);
}

// A macroblock at a picture or slice edge: the neighbours' availability decides each
// load. Rare, out of line.
template <bool kWhole>
[[gnu::noinline, gnu::cold]] void LoadMotionAtEdge(DecoderThreadContext* ctx, uint32_t lists, bool a, bool b, bool c,
                                                   bool d) {
    LoadMotionLists<kWhole>(ctx, lists, a, b, c, d);
}

// Most macroblocks have all four neighbours: their loads are straight-line code.
template <bool kWhole>
void LoadMotion(DecoderThreadContext* ctx, uint32_t lists, bool a, bool b, bool c, bool d) {
    if (a && b && c && d) [[likely]]
        LoadMotionLists<kWhole>(ctx, lists, true, true, true, true);
    else
        LoadMotionAtEdge<kWhole>(ctx, lists, a, b, c, d);
}

inline void FillNnz(uint8_t* nnz, std::initializer_list<int> entries, uint8_t v) {
#pragma GCC unroll 8
    for (int e : entries) nnz[e] = v;
}

}  // namespace

void H264SyntaxReader_cavlc::LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) {
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    const int mb_y = SetMbPosition(cache, ctx->mb_positions + 2 * addr);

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
    if (IsIntraKind(kind)) {
        const int32_t kind_a = a ? records[addr - 1].mb_kind : -1;
        const int32_t kind_b = b ? records[addr - width].mb_kind : -1;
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
    // Temporal direct takes B_Skip and B_Direct_16x16 from the co-located picture alone.
    if (ctx->slice_kind == kSliceB && kind == kMbSkipDirect && !ctx->direct_spatial_mv_pred_flag) return;
    uint32_t lists = kPredL0;
    if (ctx->slice_kind == kSliceB)
        lists = uint32_t(mb->pred_flags[0] | mb->pred_flags[1] | mb->pred_flags[2] | mb->pred_flags[3]);
    (kind <= kMb16x16 ? LoadMotion<true> : LoadMotion<false>)(ctx, lists, a, b, c, d);
}

void H264SyntaxReader_cavlc::LoadNeighbourContextIntra(DecoderThreadContext* ctx, int32_t kind) {
    LoadNeighbourContext(ctx, kind);
}
