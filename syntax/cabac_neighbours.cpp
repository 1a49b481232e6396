// H264SyntaxReader_cabac::LoadNeighbourContext / LoadNeighbourContextIntra: what the
// CABAC parse and the reconstruction of a macroblock of a frame or field picture take
// from its neighbours A (left), B (top), C (top-right) and D (top-left): position, intra
// sample availability, intra mode predictors, coded_block_flag contexts (clause
// 9.3.3.1.1.9), the neighbour coded_block_pattern words (clause 9.3.3.1.1.4) and, for
// inter macroblocks, the motion-vector, reference, mvd and direct caches.
#include <cstddef>
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "common/cache_hint.h"
#include "dpb/picture_record.h"
#include "mb/direct_prediction.h"
#include "syntax/intra_neighbours.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader_cabac.h"

namespace {

enum Neighbour { kA = 0,
                 kB = 1,
                 kC = 2,
                 kD = 3 };

// Four byte entries: a0 into the first two, a1 into the last two.
inline void SetPairs(int8_t* first, uint8_t a0, uint8_t a1) {
    const uint32_t word = uint32_t(a0) * 0x0101u | uint32_t(a1) * 0x01010000u;
    std::memcpy(first, &word, 4);
}

// Bits k..k+3 (k..k+1) of m, one to a byte in memory order: the factors place the bits
// in disjoint ranges, so nothing carries.
inline void StoreBitBytes4(uint8_t* dst, uint32_t m, int k) {
    const uint32_t bytes = ((m >> k) & 15u) * 0x204081u & 0x01010101u;
    std::memcpy(dst, &bytes, 4);
}
inline void StoreBitBytes2(uint8_t* dst, uint32_t m, int k) {
    const uint16_t bytes = uint16_t(((m >> k) & 3u) * 0x81u & 0x0101u);
    std::memcpy(dst, &bytes, 2);
}

// The macroblock of MbCache::mb_addr, read once: the stores into the caches could alias
// the context's fields, so nothing is read from there again.
struct MbPlace {
    MbCache* cache;
    uint32_t addr;
    const MbRecord* mb;
    ptrdiff_t x4, y4;  // 4x4 units
    int32_t mb_y;
};

[[gnu::always_inline]] inline MbPlace PlaceOfMb(DecoderThreadContext* ctx) {
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    const uint8_t* position = ctx->mb_positions + 2 * addr;
    return {cache, addr, ctx->mb_records + addr, ptrdiff_t(position[0]) * 4, ptrdiff_t(position[1]) * 4,
            int32_t(position[1])};
}

// The intra masks, intra mode cache and coded-block flags of the macroblock mb whose
// neighbours A, B, C, D have the kinds given (-1 unavailable), for both loaders; the
// macroblock is not skipped (a skipped one has neither).
[[gnu::always_inline]] inline void LoadIntraAndFlags(DecoderThreadContext* ctx, const MbRecord* mb, int32_t kind,
                                                     const int32_t* nk) {
    const bool intra = IsIntraKind(mb->mb_kind);

    if (intra) LoadIntraNeighbours(ctx, kind, nk[kA], nk[kB], nk[kC], nk[kD]);

    // A missing neighbour counts as coded for an intra macroblock and as not coded for an
    // inter one; the records give I_PCM as all coded and skipped ones as not coded.
    uint8_t* f = ctx->nnz_cache;
    const uint8_t e = intra ? 1 : 0;
    if (const MbRecord* b = mb->top_record) {
        const uint32_t m = b->coded_4x4_mask;
        StoreBitBytes4(f + 4, m, 12);
        StoreBitBytes2(f + 1, m, 18);
        StoreBitBytes2(f + 25, m, 22);
        ctx->neighbour_cbp_top = uint32_t(b->coded_block_pattern) ^ 15u;
    } else {
        f[4] = f[5] = f[6] = f[7] = f[1] = f[2] = f[25] = f[26] = e;
        ctx->neighbour_cbp_top = intra ? kCabacMissingIntraWord : 0u;
    }
    if (const MbRecord* a = mb->left_record) {
        // The right column of A: luma bits 3, 11 and 7, 15 are a byte apart already;
        // chroma bits 17, 19, 21, 23 go one to a byte as in StoreBitBytes4.
        const uint32_t m = a->coded_4x4_mask;
        const uint32_t luma_even = (m >> 3) & 0x0101u, luma_odd = (m >> 7) & 0x0101u;
        const uint32_t chroma = ((m >> 17) & 0x55u) * 0x41041u & 0x01010101u;
        f[11] = uint8_t(luma_even);
        f[27] = uint8_t(luma_even >> 8);
        f[19] = uint8_t(luma_odd);
        f[35] = uint8_t(luma_odd >> 8);
        f[8] = uint8_t(chroma);
        f[16] = uint8_t(chroma >> 8);
        f[32] = uint8_t(chroma >> 16);
        f[40] = uint8_t(chroma >> 24);
        ctx->neighbour_cbp_left = uint32_t(a->coded_block_pattern) ^ 15u;
    } else {
        f[11] = f[19] = f[27] = f[35] = f[8] = f[16] = f[32] = f[40] = e;
        ctx->neighbour_cbp_left = intra ? kCabacMissingIntraWord : 0u;
    }
}

// Position and neighbour kinds (-1 unavailable) of the macroblock at.
[[gnu::always_inline]] inline void LoadPosition(DecoderThreadContext* ctx, const MbPlace& at, int32_t* nk) {
    const uint32_t addr = at.addr;
    SetMbPosition(at.cache, ctx->mb_positions + 2 * addr);
    const int32_t mb_y = at.mb_y;
    const MbRecord* mb = at.mb;
    const ptrdiff_t w = ctx->pic_width_in_mbs;
    // The guard column of the slice map makes C missing in the last column and D in the
    // first. A and B come from the links of the macroblock's record.
    const SliceMapEntry* map = ctx->slice_map + addr + uint32_t(mb_y);
    const SliceMapEntry sn = SliceMapEntry(ctx->slice_number);
    const MbRecord* above = mb - w;
    nk[kA] = mb->left_record ? mb->left_record->mb_kind : -1;
    nk[kB] = mb->top_record ? mb->top_record->mb_kind : -1;
    nk[kC] = map[-w] == sn ? above[1].mb_kind : -1;
    nk[kD] = map[-w - 2] == sn ? above[-1].mb_kind : -1;
}

// What the motion caches of both lists take from the macroblock's place: read once per
// macroblock into locals, which the byte stores into the caches cannot alias.
struct MotionPlace {
    ptrdiff_t x, y, x8, y8;  // 4x4 and 8x8 units
    ptrdiff_t above, left;   // record offsets of B and A
    bool has_a, has_b, has_c, has_d;
    uint8_t b_direct2, b_direct3, a_direct1, a_direct3;  // the neighbours' direct quadrants
};

[[gnu::always_inline]] inline MotionPlace PlaceOf(const DecoderThreadContext* ctx, const MbPlace& at,
                                                  const int32_t* nk, bool with_direct) {
    const ptrdiff_t addr = at.addr;
    const ptrdiff_t w = ctx->pic_width_in_mbs;
    MotionPlace m{at.x4, at.y4, at.x4 >> 1, at.y4 >> 1, addr - w, addr - 1,
                  nk[kA] >= 0, nk[kB] >= 0, nk[kC] >= 0, nk[kD] >= 0, 0, 0, 0, 0};
    const MbRecord* records = ctx->mb_records;
    if (!with_direct) return m;
    if (m.has_b) {
        m.b_direct2 = records[m.above].part_kind[2] == kMbSkipDirect;
        m.b_direct3 = records[m.above].part_kind[3] == kMbSkipDirect;
    }
    if (m.has_a) {
        m.a_direct1 = records[m.left].part_kind[1] == kMbSkipDirect;
        m.a_direct3 = records[m.left].part_kind[3] == kMbSkipDirect;
    }
    return m;
}

// Motion caches of list `list` (clause 8.4.1.3 neighbours, and the mvd and direct
// entries of the CABAC context increments). kWhole: the macroblock is one partition (or
// skipped / direct), which reads positions 2, 3, 4, 8 and 11 only. Vector and mvd words
// have the bytes of a cache entry, so runs of entries are written with wide stores. The
// direct entries are the same for both lists: only the first list loaded writes them.
// Without with_mvd (a skipped or direct macroblock, kWhole) the mvd entries are left.
template <bool kWhole>
[[gnu::always_inline]] inline void LoadMotionList(DecoderThreadContext* ctx, int list, const MotionPlace& m,
                                                  bool with_direct, bool with_mvd) {
    int8_t* direct = ctx->direct_cache;
    const PictureRecord* pic = ctx->current_picture;
    int32_t* const* mv_rows = pic->mv_rows[list];
    int8_t* const* ref_rows = pic->ref_idx_rows[list];
    int32_t* const* edges = list ? ctx->mvd_edge_l1 : ctx->mvd_edge_l0;
    int16_t(*mv)[2] = ctx->mv_cache[list];
    int16_t(*mvd)[2] = ctx->mvd_cache[list];
    int8_t* ref = ctx->ref_idx_cache[list];
    const ptrdiff_t x = m.x, y = m.y, x8 = m.x8, y8 = m.y8;

    if (m.has_b) {
        const int32_t* row = mv_rows[y - 1];
        const int8_t* refs = ref_rows[y8 - 1];
        const int32_t* edge = edges[m.above];
        // What B and C of the macroblocks a few to the right read (16 vectors and two
        // macroblocks' mvd words to a cache line).
        HintRead(row + x, 64);
        HintRead(edge, 64);
        if constexpr (kWhole) {
            StoreMv(mv[4], row[x]);
            if (with_mvd) StoreMv(mvd[4], edge[4]);
            ref[4] = refs[x8];
            if (with_direct) direct[4] = int8_t(m.b_direct2);
        } else {
            std::memcpy(mv[4], row + x, 16);
            std::memcpy(mvd[4], edge + 4, 12);
            StoreMv(mvd[7], edge[3]);
            SetPairs(ref + 4, uint8_t(refs[x8]), uint8_t(refs[x8 + 1]));
            if (with_direct) SetPairs(direct + 4, m.b_direct2, m.b_direct3);
        }
    } else if constexpr (kWhole) {
        StoreMv(mv[4], 0);
        if (with_mvd) StoreMv(mvd[4], 0);
        ref[4] = kRefUnavailable;
        if (with_direct) direct[4] = 0;
    } else {
        std::memset(mv[4], 0, 16);
        std::memset(mvd[4], 0, 16);
        std::memset(ref + 4, uint8_t(kRefUnavailable), 4);
        if (with_direct) std::memset(direct + 4, 0, 4);
    }

    if (m.has_a) {
        const int32_t* edge = edges[m.left];
        const int32_t v0 = mv_rows[y][x - 1];
        const int8_t r0 = ref_rows[y8][x8 - 1];
        if (with_mvd) StoreMv(mvd[11], edge[0]);
        if (with_direct) direct[11] = int8_t(m.a_direct1);
        if constexpr (kWhole) {
            StoreMv(mv[11], v0);
            ref[11] = r0;
        } else {
            const int8_t r1 = ref_rows[y8 + 1][x8 - 1];
            // Column 2 repeats column 3: the D neighbour of the left-column blocks.
            StoreMvPair(mv[10], v0);
            StoreMvPair(mv[18], mv_rows[y + 1][x - 1]);
            StoreMvPair(mv[26], mv_rows[y + 2][x - 1]);
            StoreMv(mv[35], mv_rows[y + 3][x - 1]);
            ref[10] = ref[11] = ref[18] = ref[19] = r0;
            ref[26] = ref[27] = ref[35] = r1;
            StoreMv(mvd[19], edge[1]);
            StoreMv(mvd[27], edge[2]);
            StoreMv(mvd[35], edge[3]);
            if (with_direct) {
                direct[19] = int8_t(m.a_direct1);
                direct[27] = direct[35] = int8_t(m.a_direct3);
            }
        }
    } else if constexpr (kWhole) {
        StoreMv(mv[11], 0);
        if (with_mvd) StoreMv(mvd[11], 0);
        ref[11] = kRefUnavailable;
        if (with_direct) direct[11] = 0;
    } else {
        static constexpr uint8_t kLeft[7] = {11, 10, 18, 19, 26, 27, 35};
#pragma GCC unroll 7
        for (const uint8_t p : kLeft) {
            StoreMv(mv[p], 0);
            StoreMv(mvd[p], 0);
            ref[p] = kRefUnavailable;
            if (with_direct) direct[p] = 0;
        }
    }

    int32_t vd = 0;
    int8_t rd = kRefUnavailable;
    if (m.has_d) {
        vd = mv_rows[y - 1][x - 1];
        rd = ref_rows[y8 - 1][x8 - 1];
    }
    StoreMvPair(mv[2], vd);
    ref[2] = ref[3] = rd;

    if (m.has_c) {
        StoreMv(mv[8], mv_rows[y - 1][x + 4]);
        ref[8] = ref_rows[y8 - 1][x8 + 2];
    } else {
        StoreMv(mv[8], 0);
        ref[8] = kRefUnavailable;
    }

    if constexpr (!kWhole) {
        // Blocks decoded later or beyond the right edge: the predictors fall back to D.
        static constexpr uint8_t kLater[5] = {14, 16, 24, 30, 32};
#pragma GCC unroll 5
        for (const uint8_t p : kLater) {
            StoreMv(mv[p], 0);
            ref[p] = kRefUnavailable;
        }
    }
}

// The motion caches of the lists in `lists` (kPredL0, kPredL1), with one reading of the
// macroblock's place. The mvd and direct entries serve only the mvd and reference index
// contexts: a skipped or direct macroblock (kWhole, !kCodedParts) reads none, and only B
// slices read direct entries.
template <bool kWhole, bool kCodedParts>
[[gnu::always_inline]] inline void LoadMotionLists(DecoderThreadContext* ctx, const MbPlace& at, uint32_t lists,
                                                   const int32_t* nk, bool b_slice) {
    constexpr bool coded_parts = kCodedParts;
    const bool direct = b_slice && coded_parts;
    const MotionPlace m = PlaceOf(ctx, at, nk, direct);
    if (lists & kPredL0) {
        LoadMotionList<kWhole>(ctx, 0, m, direct, coded_parts);
        if (lists & kPredL1) LoadMotionList<kWhole>(ctx, 1, m, false, coded_parts);
    } else if (lists & kPredL1) {
        LoadMotionList<kWhole>(ctx, 1, m, direct, coded_parts);
    }
}

}  // namespace

void H264SyntaxReader_cabac::LoadNeighbourContextIntra(DecoderThreadContext* ctx, int32_t kind) {
    const MbPlace at = PlaceOfMb(ctx);
    int32_t nk[4];
    LoadPosition(ctx, at, nk);
    if (at.mb->not_skipped) LoadIntraAndFlags(ctx, at.mb, kind, nk);
}

void H264SyntaxReader_cabac::LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) {
    const MbPlace at = PlaceOfMb(ctx);
    const MbRecord* mb = at.mb;
    int32_t nk[4];
    // Skipped macroblocks first, by the one test of their flag: the mb_skip_flag decoded
    // just before decides it, so the jump follows the one taken there. They have neither
    // intra masks nor coded-block flags.
    if (!mb->not_skipped) {
        LoadPosition(ctx, at, nk);
        kind = kMbSkipDirect;
    } else {
        LoadPosition(ctx, at, nk);
        LoadIntraAndFlags(ctx, mb, kind, nk);
        if (IsIntraKind(kind)) return;
    }
    const bool b_slice = ctx->slice_kind == kSliceB;
    // Temporal direct takes B_Skip and B_Direct_16x16 from the co-located picture alone.
    if (b_slice && kind == kMbSkipDirect && !ctx->direct_spatial_mv_pred_flag) return;
    uint32_t lists = kPredL0;
    if (b_slice)
        lists = uint32_t(mb->pred_flags[0] | mb->pred_flags[1] | mb->pred_flags[2] |
                         mb->pred_flags[3]);
    if (kind == kMbSkipDirect)
        LoadMotionLists<true, false>(ctx, at, lists, nk, b_slice);
    else if (kind == kMb16x16)
        LoadMotionLists<true, true>(ctx, at, lists, nk, b_slice);
    else
        LoadMotionLists<false, true>(ctx, at, lists, nk, b_slice);
}
