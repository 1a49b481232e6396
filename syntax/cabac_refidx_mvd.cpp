// H264SyntaxReader_cabac::ReadRefIdx / ReadMvdAndPredictMv: ref_idx_l0/l1 and
// mvd_l0/l1 of mb_pred and sub_mb_pred (clause 7.3.5.1, 7.3.5.2) of CABAC macroblocks,
// the motion-vector prediction of every (sub-)partition, and the motion into the current
// picture's rows. Within the macroblock only the cache positions that a later partition
// or context increment reads are written (13 and 20 for the second 8x16 / 16x8
// partition, p, p + 1, p + 8, p + 9 inside quadrants); each 16x16, 16x8 and 8x16
// partition writes its mvd edge pairs directly. Each macroblock kind has its own path
// with its partitions' blocks and widths fixed, so the predictors fold to the entries
// they read.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "entropy/cabac_engine.h"
#include "mb/direct_prediction.h"
#include "mb/scan_tables.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cabac.h"

namespace {

// First list position of the macroblock's list pair: the slice's lists, or in MBAFF
// frames the field lists of a field macroblock's parity.
inline int ListSet(const DecoderThreadContext* ctx, const MbRecord* mb, uint32_t addr) {
    if (ctx->mbaff_frame_flag && mb->mb_field_decoding_flag) return (addr & 1) ? 4 : 2;
    return 0;
}

// Two copies of a 32-bit word, for the wide stores of runs.
[[gnu::always_inline]] inline uint64_t Twice(int32_t v) { return uint64_t(uint32_t(v)) * 0x100000001ull; }

// ref_idx of the partitions of one macroblock, checked against the lists before anything
// uses them, with the index and its picture's identity into the 8x8 cells.
struct RefReader {
    CABAC_Parser* parser;
    DecoderThreadContext* ctx;
    StreamReader* rd;
    PictureRecord* pic;
    int set;
    int x8, y8;

    // The index of list L for the partition whose first block is `block`, or -1 when it
    // lies beyond the list (or the list has no picture there).
    [[gnu::always_inline]] int32_t Decode(int L, uint32_t block) const {
        const int32_t active = ctx->num_ref_idx_active[L];
        int32_t ref = 0;
        if (active > 1) {
            ref = int32_t(parser->DecodeRefIdx(ctx->ref_idx_cache[L], ctx->direct_cache, rd,
                                               ctx->slice_kind, block));
            if (ref >= active) return -1;
        }
        if (ref >= ctx->ref_list_counts[set + L] || ctx->ref_lists[set + L][ref] == nullptr) return -1;
        return ref;
    }

    // The identity of the picture at index ref of list L.
    [[gnu::always_inline]] int32_t Key(int L, int32_t ref) const { return ctx->ref_lists[set + L][ref]->id_key; }

    // The index and identity into row r (8x8 units from the macroblock's top) of list L:
    // both cells, or the one of column c.
    [[gnu::always_inline]] void StoreRow(int L, int32_t ref, int32_t key, int r) const {
        const uint16_t refs = uint16_t(uint8_t(ref) * 0x0101u);
        const uint64_t ids = Twice(key);
        std::memcpy(pic->ref_idx_rows[L][y8 + r] + x8, &refs, 2);
        std::memcpy(pic->ref_pic_id_rows[L][y8 + r] + x8, &ids, 8);
    }
    // Both rows of a whole macroblock, every row address read before the first store
    // (the index bytes could alias the row tables).
    [[gnu::always_inline]] void StoreRows(int L, int32_t ref, int32_t key) const {
        const uint16_t refs = uint16_t(uint8_t(ref) * 0x0101u);
        const uint64_t ids = Twice(key);
        int8_t* const r0 = pic->ref_idx_rows[L][y8] + x8;
        int8_t* const r1 = pic->ref_idx_rows[L][y8 + 1] + x8;
        int32_t* const i0 = pic->ref_pic_id_rows[L][y8] + x8;
        int32_t* const i1 = pic->ref_pic_id_rows[L][y8 + 1] + x8;
        std::memcpy(r0, &refs, 2);
        std::memcpy(r1, &refs, 2);
        std::memcpy(i0, &ids, 8);
        std::memcpy(i1, &ids, 8);
    }
    [[gnu::always_inline]] void StoreCell(int L, int32_t ref, int32_t key, int c, int r) const {
        pic->ref_idx_rows[L][y8 + r][x8 + c] = int8_t(ref);
        pic->ref_pic_id_rows[L][y8 + r][x8 + c] = key;
    }
};

// The indices of a 16x16 macroblock's lists also into refs[L] (unused lists untouched).
[[gnu::always_inline]] inline int ReadRefs16x16(const RefReader& rr, const MbRecord* mb, int lists, int32_t* refs) {
    for (int L = 0; L < lists; ++L) {
        if (!(mb->pred_flags[0] & (1u << L))) continue;
        const int32_t ref = rr.Decode(L, 0);
        if (ref < 0) return kMbParseError;
        rr.StoreRows(L, ref, rr.Key(L, ref));
        refs[L] = ref;
    }
    return 0;
}

// 16x8 (kRows: the partitions are rows) or 8x16: the second partition's context reads the
// first one's index at entry 20 (16x8) or 13 (8x16).
template <bool kRows>
int ReadRefsHalves(const RefReader& rr, const MbRecord* mb, int lists) {
    constexpr int kAt = kRows ? 20 : 13;
    constexpr uint32_t kSecond = kRows ? 8 : 4;
    DecoderThreadContext* ctx = rr.ctx;
    for (int L = 0; L < lists; ++L) {
        const uint8_t bit = uint8_t(1u << L);
        int8_t* rc = ctx->ref_idx_cache[L];
        rc[kAt] = kRefUnused;
        if (mb->pred_flags[0] & bit) {
            const int32_t ref = rr.Decode(L, 0);
            if (ref < 0) return kMbParseError;
            const int32_t key = rr.Key(L, ref);
            if constexpr (kRows) {
                rr.StoreRow(L, ref, key, 0);
            } else {
                rr.StoreCell(L, ref, key, 0, 0);
                rr.StoreCell(L, ref, key, 0, 1);
            }
            rc[kAt] = int8_t(ref);
        }
        ctx->direct_cache[kAt] = 0;
        if (mb->pred_flags[kRows ? 2 : 1] & bit) {
            const int32_t ref = rr.Decode(L, kSecond);
            if (ref < 0) return kMbParseError;
            const int32_t key = rr.Key(L, ref);
            if constexpr (kRows) {
                rr.StoreRow(L, ref, key, 1);
            } else {
                rr.StoreCell(L, ref, key, 1, 0);
                rr.StoreCell(L, ref, key, 1, 1);
            }
        }
    }
    return 0;
}

int ReadRefs8x8(const RefReader& rr, const MbRecord* mb, int lists) {
    DecoderThreadContext* ctx = rr.ctx;
    int8_t* dc = ctx->direct_cache;
    for (int L = 0; L < lists; ++L) {
        const uint8_t bit = uint8_t(1u << L);
        int8_t* rc = ctx->ref_idx_cache[L];
        for (int q = 0; q < 4; ++q) {
            const int p = BlockCachePos[4 * q];
            const int qx = q & 1, qy = q >> 1;
            const bool is_direct = mb->part_kind[q] == kMbSkipDirect;
            int8_t v;
            if (!is_direct && (mb->pred_flags[q] & bit)) {
                const int32_t ref = rr.Decode(L, uint32_t(4 * q));
                if (ref < 0) return kMbParseError;
                rr.StoreCell(L, ref, rr.Key(L, ref), qx, qy);
                v = int8_t(ref);
            } else {
                // Direct prediction (or the picture reset) left the quadrant's value in
                // the rows.
                v = rr.pic->ref_idx_rows[L][rr.y8 + qy][rr.x8 + qx];
            }
            rc[p + 1] = rc[p + 8] = rc[p + 9] = v;
            if (L == 0) dc[p + 1] = dc[p + 8] = is_direct ? 1 : 0;
        }
    }
    return 0;
}

}  // namespace

int H264SyntaxReader_cabac::ReadRefIdx(DecoderThreadContext* ctx, MbRecord* mb,
                                       StreamReader* rd) {
    const MbCache* cache = ctx->mb_cache[0];
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    const RefReader rr{parser, ctx, rd, ctx->current_picture, ListSet(ctx, mb, cache->mb_addr),
                       cache->mb_x4 >> 1, cache->mb_y4 >> 1};
    int32_t refs[2];
    switch (mb->mb_kind) {
    case kMb16x16: return ReadRefs16x16(rr, mb, lists, refs);
    case kMb16x8: return ReadRefsHalves<true>(rr, mb, lists);
    case kMb8x16: return ReadRefsHalves<false>(rr, mb, lists);
    case kMb8x8: return ReadRefs8x8(rr, mb, lists);
    default: return 0;
    }
}

namespace {

enum Predictor { kMedian,
                 k16x8,
                 k8x16 };

// The (sub-)partitions' vectors of one list: predictor, mvd, and the vector into the
// partition's 4x4 cells of the rows.
struct MvWriter {
    CABAC_Parser* parser;
    DecoderThreadContext* ctx;
    int32_t* const* rows;  // mv_rows of the list
    int L;
    int x4, y4;

    // Predicts with `how` (width for the median) the partition whose first block is
    // `block`, decodes its mvd into *mvd and returns the vector; vectors wrap at 16 bits.
    template <Predictor kHow>
    [[gnu::always_inline]] int32_t Vector(int32_t ref, int block, int width, int32_t* mvd) const {
        const int8_t* refs = ctx->ref_idx_cache[L];
        const int16_t(*mvs)[2] = ctx->mv_cache[L];
        int16_t mvp[2], d[2];
        if constexpr (kHow == kMedian) ::PredictMvMedian<false>(refs, mvs, ref, block, width, mvp);
        if constexpr (kHow == k16x8) ::PredictMv16x8<false>(refs, mvs, ref, block, mvp);
        if constexpr (kHow == k8x16) ::PredictMv8x16<false>(refs, mvs, ref, block, mvp);
        parser->DecodeMvd(&ctx->mvd_cache[0][0][0], uint32_t(L), d, uint32_t(block));
        *mvd = PackMv(d[0], d[1]);
        return PackMv(int32_t(mvp[0]) + d[0], int32_t(mvp[1]) + d[1]);
    }

    // The vector into cols x nrows cells from block's position (cols 1, 2 or 4).
    [[gnu::always_inline]] void Fill(int32_t v, int block, int cols, int nrows) const {
        const int raster = BlockRasterIndex[block];
        const int bx = x4 + (raster & 3), by = y4 + (raster >> 2);
        const uint64_t two = Twice(v);
#pragma GCC unroll 4
        for (int r = by; r < by + nrows; ++r) {
            int32_t* row = rows[r] + bx;
            if (cols == 1) {
                row[0] = v;
            } else {
                std::memcpy(row, &two, 8);
                if (cols == 4) std::memcpy(row + 2, &two, 8);
            }
        }
    }

    // Vector and mvd into cache entry p for the later partitions of the macroblock.
    [[gnu::always_inline]] void Cache(int p, int32_t mv, int32_t mvd) const {
        StoreMv(ctx->mv_cache[L][p], mv);
        StoreMv(ctx->mvd_cache[L][p], mvd);
    }
};

// The mvd word into edge pairs first..last.
[[gnu::always_inline]] inline void SetEdges(int32_t* edge, int32_t mvd, int first, int last) {
    for (int i = first; i <= last; ++i) edge[i] = mvd;
}

[[gnu::always_inline]] inline void Mvds16x16(const MvWriter& w, int32_t ref, int32_t* edge) {
    int32_t mvd;
    const int32_t mv = w.Vector<kMedian>(ref, 0, 4, &mvd);
    w.Fill(mv, 0, 4, 4);
    // Every pair of the edges holds the one mvd (pair 7 is unused).
    const uint64_t two = Twice(mvd);
    for (int i = 0; i < 8; i += 2) std::memcpy(edge + i, &two, 8);
}

void Mvds16x8(const MvWriter& w, const MbRecord* mb, uint8_t bit, int8_t* const* ref_rows, int x8,
              int y8, int32_t* edge) {
    int32_t mvd = 0, mv = 0;
    if (mb->pred_flags[0] & bit) {
        mv = w.Vector<k16x8>(ref_rows[y8][x8], 0, 4, &mvd);
        w.Fill(mv, 0, 4, 2);
        SetEdges(edge, mvd, 0, 1);
    }
    w.Cache(20, mv, mvd);
    if (mb->pred_flags[2] & bit) {
        mv = w.Vector<k16x8>(ref_rows[y8 + 1][x8], 8, 4, &mvd);
        w.Fill(mv, 8, 4, 2);
        SetEdges(edge, mvd, 2, 6);
    }
}

void Mvds8x16(const MvWriter& w, const MbRecord* mb, uint8_t bit, int8_t* const* ref_rows, int x8,
              int y8, int32_t* edge) {
    int32_t mvd = 0, mv = 0;
    if (mb->pred_flags[0] & bit) {
        mv = w.Vector<k8x16>(ref_rows[y8][x8], 0, 2, &mvd);
        w.Fill(mv, 0, 2, 4);
        SetEdges(edge, mvd, 4, 5);
    }
    w.Cache(13, mv, mvd);
    if (mb->pred_flags[1] & bit) {
        mv = w.Vector<k8x16>(ref_rows[y8][x8 + 1], 4, 2, &mvd);
        w.Fill(mv, 4, 2, 4);
        SetEdges(edge, mvd, 0, 3);
        SetEdges(edge, mvd, 6, 6);
    }
}

void Mvds8x8(const MvWriter& w, const MbRecord* mb, uint8_t bit, int8_t* const* ref_rows, int x8,
             int y8, int32_t* edge) {
    DecoderThreadContext* ctx = w.ctx;
    const int L = w.L;
    int16_t(*mvd_cache)[2] = ctx->mvd_cache[L];
    int8_t* rc = ctx->ref_idx_cache[L];
    for (int q = 0; q < 4; ++q) {
        const int p = BlockCachePos[4 * q];
        const int qx = q & 1, qy = q >> 1;
        const int b = 4 * q;
        const uint8_t pk = mb->part_kind[q];
        if (pk == kMbSkipDirect || !(mb->pred_flags[q] & bit)) {
            // The vectors already in the rows (direct prediction or the picture reset);
            // mvd 0.
            const int cx = w.x4 + 2 * qx, cy = w.y4 + 2 * qy;
            w.Cache(p + 1, w.rows[cy][cx + 1], 0);
            w.Cache(p + 8, w.rows[cy + 1][cx], 0);
            w.Cache(p + 9, w.rows[cy + 1][cx + 1], 0);
            continue;
        }
        const int32_t ref = ref_rows[y8 + qy][x8 + qx];
        int32_t mv, mvd;
        switch (pk) {
        case kMbSub8x8:
            mv = w.Vector<kMedian>(ref, b, 2, &mvd);
            w.Fill(mv, b, 2, 2);
            w.Cache(p + 1, mv, mvd);
            w.Cache(p + 8, mv, mvd);
            w.Cache(p + 9, mv, mvd);
            break;
        case kMbSub8x4:
            mv = w.Vector<kMedian>(ref, b, 2, &mvd);
            w.Fill(mv, b, 2, 1);
            w.Cache(p, mv, mvd);
            w.Cache(p + 1, mv, mvd);
            rc[p] = int8_t(ref);
            mv = w.Vector<kMedian>(ref, b + 2, 2, &mvd);
            w.Fill(mv, b + 2, 2, 1);
            w.Cache(p + 8, mv, mvd);
            w.Cache(p + 9, mv, mvd);
            break;
        case kMbSub4x8:
            mv = w.Vector<kMedian>(ref, b, 1, &mvd);
            w.Fill(mv, b, 1, 2);
            w.Cache(p, mv, mvd);
            w.Cache(p + 8, mv, mvd);
            rc[p] = int8_t(ref);
            mv = w.Vector<kMedian>(ref, b + 1, 1, &mvd);
            w.Fill(mv, b + 1, 1, 2);
            w.Cache(p + 1, mv, mvd);
            w.Cache(p + 9, mv, mvd);
            break;
        default: {  // 4x4
            static constexpr uint8_t kAt[4] = {0, 1, 8, 9};
            for (int s = 0; s < 4; ++s) {
                mv = w.Vector<kMedian>(ref, b + s, 1, &mvd);
                w.Fill(mv, b + s, 1, 1);
                w.Cache(p + kAt[s], mv, mvd);
                if (s == 0) rc[p] = int8_t(ref);
            }
            break;
        }
        }
    }
    static constexpr uint8_t kEdgeAt[7] = {15, 23, 31, 39, 36, 37, 38};
    for (int i = 0; i < 7; ++i) std::memcpy(edge + i, mvd_cache[kEdgeAt[i]], 4);
}

}  // namespace

int H264SyntaxReader_cabac::ReadMvdAndPredictMv(DecoderThreadContext* ctx, MbRecord* mb,
                                                StreamReader*) {
    const MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    PictureRecord* pic = ctx->current_picture;
    const int32_t kind = mb->mb_kind;
    const int lists = ctx->slice_kind == kSliceB ? 2 : 1;
    const int x4 = cache->mb_x4, y4 = cache->mb_y4;
    const int x8 = x4 >> 1, y8 = y4 >> 1;
    for (int L = 0; L < lists; ++L) {
        const uint8_t bit = uint8_t(1u << L);
        const MvWriter w{parser, ctx, pic->mv_rows[L], L, x4, y4};
        int8_t* const* ref_rows = pic->ref_idx_rows[L];
        int32_t* edge = (L ? ctx->mvd_edge_l1 : ctx->mvd_edge_l0)[addr];
        switch (kind) {
        case kMb16x16:
            if (mb->pred_flags[0] & bit) Mvds16x16(w, ref_rows[y8][x8], edge);
            break;
        case kMb16x8: Mvds16x8(w, mb, bit, ref_rows, x8, y8, edge); break;
        case kMb8x16: Mvds8x16(w, mb, bit, ref_rows, x8, y8, edge); break;
        case kMb8x8: Mvds8x8(w, mb, bit, ref_rows, x8, y8, edge); break;
        default: break;
        }
    }
    return 0;
}

namespace {

// One list's vector of a 16x16 macroblock, out of line: one copy serves the three paths
// below.
[[gnu::noinline]] void WholeMvds(CABAC_Parser* parser, DecoderThreadContext* ctx, int L, int32_t ref) {
    const MbCache* cache = ctx->mb_cache[0];
    const MvWriter w{parser, ctx, ctx->current_picture->mv_rows[L], L, cache->mb_x4, cache->mb_y4};
    Mvds16x16(w, ref, (L ? ctx->mvd_edge_l1 : ctx->mvd_edge_l0)[cache->mb_addr]);
}

// A 16x16 macroblock predicted from the lists in kLists: its indices, then its vectors,
// predicted with the indices just read.
template <uint32_t kLists>
[[gnu::always_inline]] inline int ReadWholeMotion(CABAC_Parser* parser, DecoderThreadContext* ctx, const MbRecord* mb,
                                                  StreamReader* rd) {
    const MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    PictureRecord* pic = ctx->current_picture;
    const int x4 = cache->mb_x4, y4 = cache->mb_y4;
    const RefReader rr{parser, ctx, rd, pic, ListSet(ctx, mb, addr), x4 >> 1, y4 >> 1};
    int32_t refs[2] = {0, 0};
    for (int L = 0; L < 2; ++L) {
        if (!((kLists >> L) & 1)) continue;
        refs[L] = rr.Decode(L, 0);
        if (refs[L] < 0) return kMbParseError;
        rr.StoreRows(L, refs[L], rr.Key(L, refs[L]));
    }
    for (int L = 0; L < 2; ++L)
        if ((kLists >> L) & 1) WholeMvds(parser, ctx, L, refs[L]);
    return 0;
}

}  // namespace

// A 16x16 macroblock reads its indices and vectors in one pass on a path chosen once by
// the lists it uses (the loops over the lists tested the same unpredictable flag for the
// indices and again for the vectors); the other kinds read them in turn.
int H264SyntaxReader_cabac::ParseInterPrediction(DecoderThreadContext* ctx, MbRecord* mb,
                                                 StreamReader* rd) {
    if (mb->mb_kind != kMb16x16) {
        if (H264SyntaxReader_cabac::ReadRefIdx(ctx, mb, rd) < 0) return kMbParseError;
        return H264SyntaxReader_cabac::ReadMvdAndPredictMv(ctx, mb, rd);
    }
    switch (mb->pred_flags[0] & (ctx->slice_kind == kSliceB ? kPredBi : kPredL0)) {
    case kPredL0: return ReadWholeMotion<kPredL0>(parser, ctx, mb, rd);
    case kPredL1: return ReadWholeMotion<kPredL1>(parser, ctx, mb, rd);
    case kPredBi: return ReadWholeMotion<kPredBi>(parser, ctx, mb, rd);
    default: return 0;
    }
}
