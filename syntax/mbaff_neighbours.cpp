// Neighbour derivation of MBAFF macroblocks (clause 6.4.12.2) and the caches both MBAFF
// readers share: intra availability, intra modes and motion with frame/field conversion.
#include "syntax/mbaff_neighbours.h"

#include <cstring>
#include <initializer_list>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

// Finds the neighbours of an MBAFF macroblock and fills the prediction caches from them. Slice
// membership of the surrounding pairs comes first, then their frame or field flags, and from both
// FindMbaffNeighbours builds the description that the Set and Load functions take. Those read the
// records, intra modes and motion rows of the macroblocks it names, where a negative address means
// no neighbour. The pair's own field flag must be final before the description is built, since it
// decides which macroblocks and rows are chosen.
uint32_t MbaffMapIndex(const DecoderThreadContext* ctx, uint32_t addr) {
    const uint32_t p = addr >> 1;
    // Each row of pairs ends in a spare entry. With a width of 45, addr 92 is pair 46, in row 1,
    // and maps to 46 + 1 = 47.
    return p + p / ctx->pic_width_in_mbs;
}

MbaffPairs MbaffPairAvailability(const DecoderThreadContext* ctx, uint32_t addr) {
    const uint32_t width = ctx->pic_width_in_mbs;
    const SliceMapEntry* map = ctx->slice_map + MbaffMapIndex(ctx, addr);
    const SliceMapEntry sn = SliceMapEntry(ctx->slice_number);
    MbaffPairs p;
    // The spare entry stands in for the left neighbour at column 0 and for the top-right one at
    // the last column, so the edges need no test as long as spare entries never match a slice
    // number. In the first row these reads reach up to width + 2 entries before the map's start.
    p.left = map[-1] == sn;
    p.top = *(map - (width + 1)) == sn;
    p.top_left = *(map - (width + 2)) == sn;
    p.top_right = *(map - width) == sn;
    return p;
}

int32_t InferMbaffFieldFlag(const DecoderThreadContext* ctx, uint32_t addr, const MbaffPairs& pairs) {
    const uint32_t top = addr & ~1u;
    // Addresses count two per pair: with a width of 45, addr 93 has top 92, left pair 90 and upper
    // pair 2.
    if (pairs.left) return ctx->mb_records[top - 2].mb_field_decoding_flag ? 1 : 0;
    if (pairs.top) return ctx->mb_records[top - 2 * ctx->pic_width_in_mbs].mb_field_decoding_flag ? 1 : 0;
    return 0;
}

void FindMbaffNeighbours(const DecoderThreadContext* ctx, uint32_t addr, MbaffNeighbours* n) {
    const int32_t width = int32_t(ctx->pic_width_in_mbs);
    const MbRecord* rec = ctx->mb_records;
    const int32_t top = int32_t(addr & ~1u);
    const int32_t t = top - 2 * width;  // top macroblock of the pair above
    auto pair_field = [rec](int32_t pair_top) { return rec[pair_top].mb_field_decoding_flag != 0; };
    n->addr = addr;
    n->pairs = MbaffPairAvailability(ctx, addr);
    const MbaffPairs& p = n->pairs;
    // Pairs outside the slice keep a zero flag and their records are not touched; in the first row
    // t is negative.
    MbaffPairFields fields{};
    fields.current = pair_field(top);
    if (p.left) fields.left = pair_field(top - 2);
    if (p.top) fields.top = pair_field(t);
    if (p.top_left) fields.top_left = pair_field(t - 2);
    if (p.top_right) fields.top_right = pair_field(t + 2);
    FindMbaffNeighbourCases(addr, uint32_t(width), p, fields, n);
    // The rows pointer is set by the case lookup above, so the copies have to follow it.
    std::memcpy(n->lane, n->rows->lane, 4);
    std::memcpy(n->col2_row, n->rows->col2_row, 3);
    std::memcpy(n->chroma_row, n->rows->chroma_row, 4);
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
    // The sign test comes first so that a missing neighbour never indexes the records. Under
    // constrained intra prediction, inter neighbours count as missing.
    auto usable = [&](int32_t a) { return a >= 0 && (IsIntraKind(rec[a].mb_kind) || !constrained); };
    // Tests the bottom macroblock of the left pair, whichever of the two a1 is: 90 and 91 both
    // give 91.
    const bool left_bottom = n.a1 >= 0 && usable((n.a1 & ~1) + 1);
    MbaffIntraAvailMasks(n, usable(n.b), usable(n.c), usable(n.d), usable(n.a1), usable(n.a2), left_bottom,
                         cache->intra_avail);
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
        // A record has eight bytes per macroblock: 0-3 are the right column from top to bottom,
        // 4-6 the bottom row without its last block. That corner belongs to both and is stored
        // once, as byte 3.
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
        // Cache rows are eight entries apart, so the left neighbours of block rows 0 to 3 are 11,
        // 19, 27 and 35. The upper two come from a1 and the lower two from a2, which can differ
        // when frame and field pairs meet.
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
        // The row is added directly to the macroblock's position, so a field macroblock's motion
        // rows lie together rather than interleaved with the other field's.
        const int y4 = 4 * MbaffMbY(uint32_t(src), width) + row;
        const int32_t v = pic->mv_rows[list][y4][x4];
        int8_t ref = pic->ref_idx_rows[list][y4 >> 1][x4 >> 1];
        int16_t y = int16_t(uint32_t(v) >> 16);
        const int32_t src_field = rec[src].mb_field_decoding_flag ? 1 : 0;
        if (field && !src_field) {
            // Negative references stay as they are; index 1 becomes 2.
            if (ref >= 0) ref = int8_t(ref * 2);
            // Division rounds toward zero: -5 becomes -2, where a shift would give -3.
            y = int16_t(y / 2);
        } else if (!field && src_field) {
            // The shift leaves -1 at -1, so no sign test is needed; field indices 2 and 3 both
            // become 1.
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
    // One prediction for the whole macroblock needs only the first entry of A and of B besides C
    // and D. The remaining entries keep old values and must not be read for these kinds.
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
    // Block row 1 starts at entry 20, whose usual D would be entry 11. Next to a pair of the other
    // structure D may lie elsewhere, so it has its own entry, 10.
    m.Put(18, n.col2_src[0], n.col2_row[1], 3);
    m.Put(26, n.col2_src[1], n.col2_row[2], 3);
    // Blocks decoded later in the macroblock, or right of it.
    for (int e : {14, 16, 24, 30, 32}) m.Put(e, -1, 0, 0);
}
