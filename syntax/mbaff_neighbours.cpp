// Neighbour derivation of MBAFF macroblocks (clause 6.4.12.2) and the caches both MBAFF
// readers share: intra availability, intra modes and motion with frame/field conversion.
#include "syntax/mbaff_neighbours.h"

#include <cstring>
#include <initializer_list>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

uint32_t MbaffMapIndex(const DecoderThreadContext* ctx, uint32_t addr) {
    const uint32_t p = addr >> 1;
    return p + p / ctx->pic_width_in_mbs;
}

MbaffPairs MbaffPairAvailability(const DecoderThreadContext* ctx, uint32_t addr) {
    const uint32_t width = ctx->pic_width_in_mbs;
    const SliceMapEntry* map = ctx->slice_map + MbaffMapIndex(ctx, addr);
    const SliceMapEntry sn = SliceMapEntry(ctx->slice_number);
    MbaffPairs p;
    p.left = map[-1] == sn;
    p.top = *(map - (width + 1)) == sn;
    p.top_left = *(map - (width + 2)) == sn;
    p.top_right = *(map - width) == sn;
    return p;
}

int32_t InferMbaffFieldFlag(const DecoderThreadContext* ctx, uint32_t addr, const MbaffPairs& pairs) {
    const uint32_t top = addr & ~1u;
    if (pairs.left) return ctx->mb_records[top - 2].mb_field_decoding_flag ? 1 : 0;
    if (pairs.top) return ctx->mb_records[top - 2 * ctx->pic_width_in_mbs].mb_field_decoding_flag ? 1 : 0;
    return 0;
}

namespace {

struct LeftRows {
    uint8_t lane[4];
    uint8_t col2_row[3];
    uint8_t chroma_row[4];
};

// Rows of the left entries per left case (Table 6-4 at the rows 0, 4, 8, 12 of the
// current macroblock, and at 3, 7, 11 for the top-left neighbours of its left column).
constexpr LeftRows kLeftRows[4] = {
    {{0, 1, 2, 3}, {0, 1, 2}, {0, 0, 1, 1}},
    {{0, 2, 0, 2}, {1, 3, 1}, {0, 0, 0, 0}},
    {{0, 0, 1, 1}, {0, 0, 1}, {0, 0, 0, 0}},
    {{2, 2, 3, 3}, {2, 2, 3}, {1, 1, 1, 1}},
};

}  // namespace

void FindMbaffNeighbours(const DecoderThreadContext* ctx, uint32_t addr, MbaffNeighbours* n) {
    const int32_t width = int32_t(ctx->pic_width_in_mbs);
    const MbRecord* rec = ctx->mb_records;
    const int32_t top = int32_t(addr & ~1u);
    const int32_t t = top - 2 * width;  // top macroblock of the pair above
    auto pair_field = [rec](int32_t pair_top) { return rec[pair_top].mb_field_decoding_flag != 0; };

    n->addr = addr;
    n->bottom = int32_t(addr & 1);
    n->field = pair_field(top) ? 1 : 0;
    n->mb_x = MbaffMbX(addr, uint32_t(width));
    n->mb_y = MbaffMbY(addr, uint32_t(width));
    n->pairs = MbaffPairAvailability(ctx, addr);
    const MbaffPairs& p = n->pairs;
    const bool f = n->field != 0;

    n->d_row = 3;
    if (!n->bottom) {
        n->b = p.top ? ((f && pair_field(t)) ? t : t + 1) : -1;
        n->c = p.top_right ? ((f && pair_field(t + 2)) ? t + 2 : t + 3) : -1;
        n->d = p.top_left ? ((f && pair_field(t - 2)) ? t - 2 : t - 1) : -1;
    } else if (f) {
        n->b = p.top ? t + 1 : -1;
        n->c = p.top_right ? t + 3 : -1;
        n->d = p.top_left ? t - 1 : -1;
    } else {
        n->b = int32_t(addr) - 1;
        n->c = -1;
        // Above-left of a bottom frame macroblock is the left pair's frame row 15.
        if (!p.left) {
            n->d = -1;
        } else if (pair_field(top - 2)) {
            n->d = top - 1;
            n->d_row = 1;
        } else {
            n->d = top - 2;
        }
    }

    if (!p.left) {
        n->a1 = n->a2 = -1;
        n->left_field = 0;
        n->left_case = kLeftSame;
        n->col2_src[0] = n->col2_src[1] = -1;
        std::memcpy(n->lane, kLeftRows[0].lane, 4);
        std::memcpy(n->col2_row, kLeftRows[0].col2_row, 3);
        std::memcpy(n->chroma_row, kLeftRows[0].chroma_row, 4);
        return;
    }
    const int32_t left = top - 2;
    const bool g = pair_field(left);
    n->left_field = g ? 1 : 0;
    if (g == f) {
        n->left_case = kLeftSame;
        n->a1 = n->a2 = int32_t(addr) - 2;
        n->col2_src[0] = n->col2_src[1] = n->a1;
    } else if (f) {
        n->left_case = kLeftFrameOfField;
        n->a1 = left;
        n->a2 = left + 1;
        n->col2_src[0] = left;
        n->col2_src[1] = left + 1;
    } else {
        n->left_case = n->bottom ? kLeftFieldOfFrameBottom : kLeftFieldOfFrameTop;
        n->a1 = n->a2 = left;
        n->col2_src[0] = n->col2_src[1] = left + 1;
    }
    const LeftRows& r = kLeftRows[n->left_case];
    std::memcpy(n->lane, r.lane, 4);
    std::memcpy(n->col2_row, r.col2_row, 3);
    std::memcpy(n->chroma_row, r.chroma_row, 4);
}

void SetMbaffPosition(MbCache* cache, const MbaffNeighbours& n) {
    cache->mb_x = n.mb_x;
    cache->mb_y = n.mb_y;
    cache->mb_x4 = 4 * n.mb_x;
    cache->mb_y4 = 4 * n.mb_y;
}

void SetMbaffIntraAvail(const DecoderThreadContext* ctx, const MbaffNeighbours& n, MbCache* cache) {
    const MbRecord* rec = ctx->mb_records;
    const bool constrained = ctx->active_pps->constrained_intra_pred_flag != 0;
    auto usable = [&](int32_t a) { return a >= 0 && (IsIntraKind(rec[a].mb_kind) || !constrained); };

    uint32_t top = 0xFFFF, top_right = 0xEEEA, top_left = 0xFFFF, left = 0xFFFF;
    if (!usable(n.b)) {
        top = 0x33FF;
        top_right = 0x26EA;
        top_left = 0xB3FF;
    }
    // Bits 15 - k of luma blocks k: left of blocks 0, 2 (upper half) and 8, 10 (lower
    // half), top-left of blocks 2, 8 and 10 (block 0's is D's).
    if (n.a1 < 0) {
        left &= 0x5F5F;
        top_left &= 0xDF5F;
    } else if (n.left_case == kLeftFieldOfFrameTop || n.left_case == kLeftFieldOfFrameBottom) {
        // A frame macroblock's left column alternates between the two field macroblocks;
        // the top-left samples of blocks 2, 8 and 10 lie on odd rows, in the bottom one.
        if (constrained) {
            if (!IsIntraKind(rec[n.a1].mb_kind) || !IsIntraKind(rec[n.a1 + 1].mb_kind)) left &= 0x5F5F;
            if (!IsIntraKind(rec[n.a1 + 1].mb_kind)) top_left &= 0xDF5F;
        }
    } else if (n.left_case == kLeftFrameOfField) {
        // The upper half of a field macroblock (rows 0 to 7, with the top-left samples of
        // blocks 2 and 8) faces the left top frame macroblock, the lower half the bottom.
        if (!usable(n.a1)) {
            left &= 0x5FFF;
            top_left &= 0xDF7F;
        }
        if (!usable(n.a2)) {
            left &= 0xFF5F;
            top_left &= 0xFFDF;
        }
    } else if (!usable(n.a1)) {
        left &= 0x5F5F;
        top_left &= 0xDF5F;
    }
    if (!usable(n.d)) top_left &= 0x7FFF;
    if (!usable(n.c)) top_right &= 0xFBFF;
    cache->intra_avail[kAvailTopLeft] = top_left;
    cache->intra_avail[kAvailTop] = top;
    cache->intra_avail[kAvailTopRight] = top_right;
    cache->intra_avail[kAvailLeft] = left;
}

void LoadMbaffIntraModes(const DecoderThreadContext* ctx, const MbaffNeighbours& n, MbCache* cache) {
    const MbRecord* rec = ctx->mb_records;
    const bool constrained = ctx->active_pps->constrained_intra_pred_flag != 0;
    const int8_t* recs = reinterpret_cast<const int8_t*>(ctx->intra_mode_records);
    int8_t* modes = cache->intra_mode_cache;
    auto nxn = [&](int32_t a) {
        return a >= 0 && (rec[a].mb_kind == kMbIntra4x4 || rec[a].mb_kind == kMbIntra8x8);
    };
    // Not I_NxN: DC (2) when the neighbour is there and usable, -1 otherwise.
    auto fallback = [&](int32_t a) -> int8_t {
        return (a >= 0 && (IsIntraKind(rec[a].mb_kind) || !constrained)) ? 2 : -1;
    };
    if (nxn(n.b)) {
        const int8_t* rb = recs + 8 * n.b;
        modes[4] = rb[4];
        modes[5] = rb[5];
        modes[6] = rb[6];
        modes[7] = rb[3];
    } else {
        std::memset(modes + 4, fallback(n.b), 4);
    }
    const int32_t src[2] = {n.a1, n.a2};
    for (int h = 0; h < 2; ++h) {
        const int e0 = h ? 27 : 11, e1 = h ? 35 : 19;
        if (nxn(src[h])) {
            const int8_t* ra = recs + 8 * src[h];
            modes[e0] = ra[n.lane[2 * h]];
            modes[e1] = ra[n.lane[2 * h + 1]];
        } else {
            modes[e0] = modes[e1] = fallback(src[h]);
        }
    }
}

namespace {

// One neighbour entry of a list's motion caches: the vector of 4x4 block (col, row) of
// macroblock src and the reference of its 8x8 block, in the current macroblock's units
// (clause 8.4.1.3.1: a field macroblock doubles a frame neighbour's reference index and
// halves its vertical component, a frame macroblock does the converse).
struct MotionSource {
    DecoderThreadContext* ctx;
    const PictureRecord* pic;
    const MbRecord* rec;
    uint32_t width;
    int32_t field;
    int list;

    void Put(int entry, int32_t src, int row, int col) const {
        int16_t* mv = ctx->mv_cache[list][entry];
        if (src < 0) {
            mv[0] = mv[1] = 0;
            ctx->ref_idx_cache[list][entry] = kRefUnavailable;
            return;
        }
        const int x4 = 4 * MbaffMbX(uint32_t(src), width) + col;
        const int y4 = 4 * MbaffMbY(uint32_t(src), width) + row;
        const int32_t v = pic->mv_rows[list][y4][x4];
        int8_t ref = pic->ref_idx_rows[list][y4 >> 1][x4 >> 1];
        int16_t y = int16_t(uint32_t(v) >> 16);
        const int32_t src_field = rec[src].mb_field_decoding_flag ? 1 : 0;
        if (field && !src_field) {
            if (ref >= 0) ref = int8_t(ref * 2);
            y = int16_t(y / 2);
        } else if (!field && src_field) {
            ref = int8_t(ref >> 1);
            y = int16_t(uint16_t(y) << 1);
        }
        mv[0] = int16_t(v & 0xFFFF);
        mv[1] = y;
        ctx->ref_idx_cache[list][entry] = ref;
    }
};

}  // namespace

void LoadMbaffMotion(DecoderThreadContext* ctx, const MbaffNeighbours& n, int list, int32_t kind) {
    const MotionSource m{ctx, ctx->current_picture, ctx->mb_records, ctx->pic_width_in_mbs, n.field, list};
    m.Put(3, n.d, n.d_row, 3);
    ctx->mv_cache[list][2][0] = ctx->mv_cache[list][3][0];
    ctx->mv_cache[list][2][1] = ctx->mv_cache[list][3][1];
    ctx->ref_idx_cache[list][2] = ctx->ref_idx_cache[list][3];
    m.Put(8, n.c, 3, 0);
    if (kind <= kMb16x16) {
        m.Put(4, n.b, 3, 0);
        m.Put(11, n.a1, n.lane[0], 3);
        return;
    }
    for (int i = 0; i < 4; ++i) m.Put(4 + i, n.b, 3, i);
    m.Put(11, n.a1, n.lane[0], 3);
    m.Put(19, n.a1, n.lane[1], 3);
    m.Put(27, n.a2, n.lane[2], 3);
    m.Put(35, n.a2, n.lane[3], 3);
    // Column 2: neighbour D of the left-column blocks below the first.
    m.Put(10, n.col2_src[0], n.col2_row[0], 3);
    m.Put(18, n.col2_src[0], n.col2_row[1], 3);
    m.Put(26, n.col2_src[1], n.col2_row[2], 3);
    // Blocks decoded later in the macroblock, or right of it.
    for (int e : {14, 16, 24, 30, 32}) m.Put(e, -1, 0, 0);
}
