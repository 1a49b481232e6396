// Neighbour derivation of the macroblock pairs of an MBAFF frame: the same caches,
// words and masks as for frame macroblocks (mb_neighbours.cpp), with each neighbour entry
// taken from the macroblock and 4x4 row that the shared MBAFF cases name
// (mb/mbaff_neighbours.h) and converted between frame and field units where the two
// macroblocks differ. Every macroblock keeps its data in its own row of the frame's
// tables, in its own units.
#include <cstring>

#include "dxva_mb/mb_layer.h"
#include "mb/intra_avail.h"
#include "mb/mbaff_neighbours.h"
#include "mb/neighbour_cache.h"

namespace {

// One macroblock's neighbour lookup: n holds the addresses and rows of the matching case, and the
// words are read from those addresses. The loaders test a word for availability and index the side
// arrays with its address, so both must come from the same FindView call.
struct MbaffView {
    MbaffNeighbourCases n;
    // Descriptor words of B, C, D, A-upper, A-lower (0 when not available).
    MbDescriptor b, c, d, a1, a2;
};

// A negative address gives 0, which the loaders take as not available, so callers may pass an
// address of a case unchecked.
MbDescriptor WordOf(const MbLayerContext& ctx, int32_t addr) {
    if (addr < 0) return 0;
    const MbPictureState& p = *ctx.picture;
    return p.tables->desc_rows[0][MbaffMbY(uint32_t(addr), p.PicWidthInMbs)][MbaffMbX(uint32_t(addr), p.PicWidthInMbs)];
}

// Availability is settled first, because a pair's field bit is read only where the pair belongs to
// this slice; the shared case lookup then turns both into addresses.
MbaffView FindView(const MbLayerContext& ctx, MbDescriptor current) {
    const MbPictureState& p = *ctx.picture;
    const MbSideArrays& s = *p.side;
    const uint32_t W = p.PicWidthInMbs, addr = uint32_t(ctx.CurrMbAddr), pair = addr / 2;
    // The map has one entry per pair plus one extra per row, hence pair / W. With W = 4, pair 4
    // sits at entry 5 and its m[-1] is entry 4, which no pair uses, so the left edge cannot pick
    // up the end of the row above. From the last column, m[-W] lands on such an entry too.
    const std::atomic<int32_t>* m = s.slice_map_origin + pair + pair / W;
    const int32_t sn = int32_t(ctx.slice_number);
    MbaffPairs pairs;
    pairs.left = m[-1].load(std::memory_order_relaxed) == sn;
    pairs.top = m[-int32_t(W + 1)].load(std::memory_order_relaxed) == sn;
    pairs.top_left = m[-int32_t(W + 2)].load(std::memory_order_relaxed) == sn;
    pairs.top_right = m[-int32_t(W)].load(std::memory_order_relaxed) == sn;
    // t is the top macroblock of the pair above: W = 4 and addr = 13 give top = 12 and t = 4. The
    // lower macroblocks of the pairs above, above-left and above-right are then 5, 3 and 7; either
    // one of a pair would do, as both share the field bit.
    const int32_t top = int32_t(addr & ~1u), t = top - 2 * int32_t(W);
    MbaffPairFields f{};
    f.current = (current & kMbField) != 0;
    if (pairs.left) f.left = (WordOf(ctx, int32_t(addr) - 2) & kMbField) != 0;
    if (pairs.top) f.top = (WordOf(ctx, t + 1) & kMbField) != 0;
    if (pairs.top_left) f.top_left = (WordOf(ctx, t - 1) & kMbField) != 0;
    if (pairs.top_right) f.top_right = (WordOf(ctx, t + 3) & kMbField) != 0;
    MbaffView v;
    FindMbaffNeighbourCases(addr, W, pairs, f, &v.n);
    v.b = WordOf(ctx, v.n.b);
    v.c = WordOf(ctx, v.n.c);
    v.d = WordOf(ctx, v.n.d);
    v.a1 = WordOf(ctx, v.n.a1);
    v.a2 = WordOf(ctx, v.n.a2);
    return v;
}

void LoadIntra(MbLayerContext& ctx, MbDescriptor current, const MbaffView& v) {
    const MbPictureState& p = *ctx.picture;
    MbSideArrays& s = *p.side;
    const bool constrained = p.constrained_intra_pred_flag != 0;
    auto serves = [&](MbDescriptor d) { return d != 0 && (MbIsIntra(d) || !constrained); };
    // The lower macroblock of the left pair, whichever one a1 names: 6 and 7 both give 7.
    const MbDescriptor left_bottom = v.n.a1 >= 0 ? WordOf(ctx, (v.n.a1 & ~1) + 1) : 0;
    MbaffIntraAvailMasks(v.n, serves(v.b), serves(v.c), serves(v.d), serves(v.a1), serves(v.a2), serves(left_bottom),
                         s.intra_avail[ctx.CurrMbAddr]);
    if (!(current & kMbIntraNxN)) return;
    int8_t* modes = ctx.intra_mode_cache;
    if (v.b & kMbIntraNxN) {
        const uint8_t* r = s.intra_pred_modes[v.n.b];
        for (int i = 0; i < 4; ++i) modes[4 + i] = int8_t(r[12 + i]);
    } else {
        // A usable neighbour that is not I_NxN counts as DC (2); -1 marks one that may not be
        // used, including an inter neighbour under constrained_intra_pred_flag.
        std::memset(modes + 4, serves(v.b) ? 2 : -1, 4);
    }
    const int32_t src[2] = {v.n.a1, v.n.a2};
    const MbDescriptor word[2] = {v.a1, v.a2};
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 2; ++i) {
            // Entries 11 and 19 come from a1, 27 and 35 from a2. The mode is that of the last
            // block in the named row: lane 2 reads mode 4 * 2 + 3 = 11.
            const int e = 11 + 16 * h + 8 * i;
            modes[e] = (word[h] & kMbIntraNxN) ? int8_t(s.intra_pred_modes[src[h]][4 * v.n.rows->lane[2 * h + i] + 3])
                                               : int8_t(serves(word[h]) ? 2 : -1);
        }
}

constexpr uint8_t kTopEntries[8] = {4, 5, 6, 7, 1, 2, 25, 26};
// The bottom luma row is bytes 4, 5, 6 and then 3, because the corner block is shared with the
// right column in bytes 0 to 3. The chroma corners, 8 and 11, are shared in the same way.
constexpr uint8_t kTopNzBytes[8] = {4, 5, 6, 3, 9, 8, 12, 11};
constexpr uint8_t kTopCodedBits[8] = {12, 13, 14, 15, 18, 19, 22, 23};

void LoadResidualCavlc(MbLayerContext& ctx, const MbaffView& v) {
    const MbSideArrays& s = *ctx.picture->side;
    for (int i = 0; i < 8; ++i) ctx.nnz_cache[kTopEntries[i]] = v.b ? s.nz_counts[v.n.b][kTopNzBytes[i]] : kNnzUnavailable;
    uint8_t* e = ctx.nnz_cache;
    // Both left macroblocks lie in one pair, so the word of a1 decides for a2 as well.
    if (!v.a1) {
        for (int i : {11, 19, 27, 35, 8, 16, 32, 40}) e[i] = kNnzUnavailable;
        return;
    }
    const MbaffLeftRows& r = *v.n.rows;
    const uint8_t* up = s.nz_counts[v.n.a1];
    const uint8_t* low = s.nz_counts[v.n.a2];
    e[11] = up[r.lane[0]];
    e[19] = up[r.lane[1]];
    e[27] = low[r.lane[2]];
    e[35] = low[r.lane[3]];
    // chroma_row is ordered by cache row first and component second, which is why the writes go 8,
    // 32, 16, 40.
    e[8] = up[7 + r.chroma_row[0]];
    e[32] = up[10 + r.chroma_row[1]];
    e[16] = low[7 + r.chroma_row[2]];
    e[40] = low[10 + r.chroma_row[3]];
}

void LoadResidualCabac(MbLayerContext& ctx, MbDescriptor current, const MbaffView& v) {
    const MbSideArrays& s = *ctx.picture->side;
    const bool intra = MbIsIntra(current);
    const uint8_t missing = intra ? 1 : 0;
    // A missing neighbour counts as coded for an intra macroblock and as not coded for an inter
    // one; 0x1C0 does this for the three DC flags, bits 6 to 8.
    const uint32_t missing_word = intra ? 0x1C0 : 0;
    const uint32_t top = v.b ? s.coded_mask[v.n.b] : 0;
    for (int i = 0; i < 8; ++i)
        ctx.nnz_cache[kTopEntries[i]] = v.b ? uint8_t((top >> kTopCodedBits[i]) & 1) : missing;
    // The exclusive or inverts the four luma bits, so a set bit means an 8x8 block without
    // coefficients. The word for a missing neighbour has them clear, which counts as coded.
    ctx.top_cbp_bits = v.b ? s.cbp[v.n.b] ^ 0xF : missing_word;
    uint8_t* e = ctx.nnz_cache;
    if (!v.a1) {
        for (int i : {11, 19, 27, 35, 8, 16, 32, 40}) e[i] = missing;
        ctx.left_cbp_bits = missing_word;
        return;
    }
    const MbaffLeftRows& r = *v.n.rows;
    const uint32_t up = s.coded_mask[v.n.a1], low = s.coded_mask[v.n.a2];
    auto bit = [](uint32_t w, uint32_t b) { return uint8_t((w >> b) & 1); };
    // Luma bits run in raster order, four to a row, so lane 1 gives bit 7, the right-hand block of
    // row 1.
    e[11] = bit(up, 4u * r.lane[0] + 3);
    e[19] = bit(up, 4u * r.lane[1] + 3);
    e[27] = bit(low, 4u * r.lane[2] + 3);
    e[35] = bit(low, 4u * r.lane[3] + 3);
    e[8] = bit(up, 17u + 2 * r.chroma_row[0]);
    e[32] = bit(up, 21u + 2 * r.chroma_row[1]);
    e[16] = bit(low, 17u + 2 * r.chroma_row[2]);
    e[40] = bit(low, 21u + 2 * r.chroma_row[3]);
    // The coded_block_pattern contexts read only bits 1 and 3 of the left word.
    const uint32_t cu = s.cbp[v.n.a1], cl = s.cbp[v.n.a2];
    // Bits 4 to 8 come from a1 alone. Bits 1 and 3 are set when the 8x8 block holding the row is
    // not coded: with lane[0] = 2 and luma bits 0010 in cu, block 3 is tested, found clear, and
    // bit 1 is set.
    ctx.left_cbp_bits = (cu & 0x1F0) | (((cu >> (r.lane[0] < 2 ? 1 : 3)) & 1) ? 0u : 2u) |
                        (((cl >> (r.lane[2] < 2 ? 1 : 3)) & 1) ? 0u : 8u);
}

// Motion of one list from the neighbours' own rows, converted to the current
// macroblock's units.
template <bool kCabac>
struct MbaffMotion {
    MbLayerContext& ctx;
    uint32_t list;
    bool field;

    // Entry e from block (row, col) of macroblock addr with word w (addr < 0: none);
    // pair is its mvd_edges pair (-1: none loaded).
    void Put(int e, int32_t addr, MbDescriptor w, uint32_t row, uint32_t col, int pair = -1) const {
        // Without CABAC the vector keeps its old value here and in the unused case below, so only
        // the reference index tells whether an entry's vector counts.
        if (addr < 0) {
            ctx.ref_idx_cache[list][e] = kRefUnavailable;
            if (kCabac) {
                ctx.mv_cache[list][e] = MotionVector{0, 0};
                ctx.mvd_cache[list][e] = MotionVector{0, 0};
            }
            return;
        }
        const uint32_t q = 2 * (row / 2) + col / 2;
        if (!MbUsesList(w, list, q)) {
            ctx.ref_idx_cache[list][e] = kRefUnused;
            if (kCabac) {
                ctx.mv_cache[list][e] = MotionVector{0, 0};
                ctx.mvd_cache[list][e] = MotionVector{0, 0};
            }
            return;
        }
        const MbPictureState& p = *ctx.picture;
        const uint32_t W = p.PicWidthInMbs;
        const uint32_t x = uint32_t(MbaffMbX(uint32_t(addr), W)), y = uint32_t(MbaffMbY(uint32_t(addr), W));
        int8_t ref = p.tables->ref_idx_rows[0][list][2 * y + row / 2][2 * x + col / 2];
        MotionVector mv = p.tables->mv_rows[0][list][4 * y + row][4 * x + col];
        MotionVector mvd{0, 0};
        if (kCabac && pair >= 0) mvd = p.side->mvd_edges[list][addr][pair];
        const bool src_field = (w & kMbField) != 0;
        // Frame to field: reference 1 becomes 2 and a vertical 7 becomes 3. The division truncates
        // toward zero, so -7 becomes -3.
        if (field && !src_field) {
            if (ref >= 0) ref = int8_t(ref * 2);
            mv.y = int16_t(mv.y / 2);
            mvd.y = int16_t(mvd.y / 2);
        } else if (!field && src_field) {
            // Field to frame: references 2 and 3 both become 1, and a vertical -5 becomes -10. The
            // unsigned shift makes an overflow wrap to 16 bits.
            ref = int8_t(ref >> 1);
            mv.y = int16_t(uint16_t(mv.y) << 1);
            mvd.y = int16_t(uint16_t(mvd.y) << 1);
        }
        ctx.ref_idx_cache[list][e] = ref;
        ctx.mv_cache[list][e] = mv;
        // Without a pair, the mvd entry of a used block is left as it was; this applies to the
        // diagonal entries 2, 3, 8, 10, 18 and 26.
        if (kCabac && pair >= 0) ctx.mvd_cache[list][e] = mvd;
    }
};

// The direct flag is the lowest bit of the quadrant's byte, so quadrant 2 is read from bit 16.
void LoadDirect(MbLayerContext& ctx, int e, int32_t addr, uint32_t q) {
    ctx.direct_cache[e] = addr < 0 ? 0 : int8_t((ctx.picture->side->sub_mb_codes[addr] >> (8 * q)) & 1);
}

template <bool kCabac>
void LoadMotionList(MbLayerContext& ctx, uint32_t list, bool whole, bool field, const MbaffView& v) {
    const MbaffMotion<kCabac> m{ctx, list, field};
    const MbaffNeighbourCases& n = v.n;
    const MbaffLeftRows& r = *n.rows;
    // Entry 2 repeats D so that column 2 also holds the above-left neighbour of row 0.
    m.Put(3, n.d, v.d, uint32_t(n.d_row), 3);
    m.Put(2, n.d, v.d, uint32_t(n.d_row), 3);
    m.Put(8, n.c, v.c, 3, 0);
    if (whole) {
        m.Put(4, n.b, v.b, 3, 0, 4);
        m.Put(11, n.a1, v.a1, r.lane[0], 3, r.lane[0]);
        if (kCabac) {
            LoadDirect(ctx, 4, n.b, 2);
            LoadDirect(ctx, 11, n.a1, r.lane[0] < 2 ? 1 : 3);
        }
        return;
    }
    // The same corner sharing as in nz_counts: the last block of the bottom row uses pair 3 of the
    // right column.
    static constexpr int kPairB[4] = {4, 5, 6, 3};
    for (uint32_t i = 0; i < 4; ++i) m.Put(4 + int(i), n.b, v.b, 3, i, kPairB[i]);
    m.Put(11, n.a1, v.a1, r.lane[0], 3, r.lane[0]);
    m.Put(19, n.a1, v.a1, r.lane[1], 3, r.lane[1]);
    m.Put(27, n.a2, v.a2, r.lane[2], 3, r.lane[2]);
    m.Put(35, n.a2, v.a2, r.lane[3], 3, r.lane[3]);
    // Column 2: the above-left neighbours of the left column's rows 1 to 3.
    const MbDescriptor w0 = WordOf(ctx, n.col2_src[0]), w1 = WordOf(ctx, n.col2_src[1]);
    // These need their own source: where frame and field pairs meet, the block above-left of a row
    // need not be the left neighbour of the row before.
    m.Put(10, n.col2_src[0], w0, r.col2_row[0], 3);
    m.Put(18, n.col2_src[0], w0, r.col2_row[1], 3);
    m.Put(26, n.col2_src[1], w1, r.col2_row[2], 3);
    if (kCabac) {
        LoadDirect(ctx, 4, n.b, 2);
        LoadDirect(ctx, 5, n.b, 2);
        LoadDirect(ctx, 6, n.b, 3);
        LoadDirect(ctx, 7, n.b, 3);
        const uint32_t qa1 = r.lane[0] < 2 ? 1 : 3, qa2 = r.lane[2] < 2 ? 1 : 3;
        LoadDirect(ctx, 11, n.a1, qa1);
        LoadDirect(ctx, 19, n.a1, qa1);
        LoadDirect(ctx, 27, n.a2, qa2);
        LoadDirect(ctx, 35, n.a2, qa2);
    }
    // Entries 16, 24 and 32 lie right of the macroblock; 14 and 30 lie inside it but follow the
    // block to their lower left in decoding order. Unless reset, they would still hold the
    // previous macroblock's values.
    for (int e : {14, 16, 24, 30, 32}) {
        ctx.ref_idx_cache[list][e] = kRefUnavailable;
        if (kCabac) ctx.mv_cache[list][e] = MotionVector{0, 0};
    }
}

void Place(MbLayerContext& ctx) {
    const uint32_t W = ctx.picture->PicWidthInMbs, addr = uint32_t(ctx.CurrMbAddr);
    ctx.mb_x = uint32_t(MbaffMbX(addr, W));
    ctx.mb_y = uint32_t(MbaffMbY(addr, W));
    // The motion stores write at the macroblock's 4x4-block position.
    ctx.mb_x4 = int32_t(4 * ctx.mb_x);
    ctx.mb_y4 = int32_t(4 * ctx.mb_y);
}

}  // namespace

void LoadMbNeighboursMbaff_CAVLC(MbLayerContext& ctx, MbDescriptor current) {
    MbSideArrays& s = *ctx.picture->side;
    const uint32_t pair = uint32_t(ctx.CurrMbAddr) / 2;
    Place(ctx);
    // Both macroblocks of a pair store the same entry. FindView reads only other pairs' entries,
    // so this store serves the macroblocks that follow.
    s.slice_map_origin[pair + pair / ctx.picture->PicWidthInMbs].store(int32_t(ctx.slice_number),
                                                                       std::memory_order_relaxed);
    const MbaffView v = FindView(ctx, current);
    if (current & (kMbIntraNxN | kMbIntra16x16)) {
        LoadIntra(ctx, current, v);
        LoadResidualCavlc(ctx, v);
        return;
    }
    // A skipped macroblock has no coefficients, but later neighbours still read its counts, so
    // they must be cleared.
    if (current & kMbSkipped)
        std::memset(s.nz_counts[ctx.CurrMbAddr], 0, sizeof(s.nz_counts[ctx.CurrMbAddr]));
    else
        LoadResidualCavlc(ctx, v);
    const bool whole = (current & (kMbPart16x16 | kMbSkipped)) != 0;
    for (uint32_t list = 0; list < 2; ++list)
        if (current & (0xFu << (kMbList0Shift + 4 * list)))
            LoadMotionList<false>(ctx, list, whole, (current & kMbField) != 0, v);
}

int32_t LoadMbNeighboursMbaff_CABAC(MbLayerContext& ctx) {
    Place(ctx);
    // The word is read from the table, so it must be stored there before this call.
    const MbDescriptor current = WordOf(ctx, ctx.CurrMbAddr);
    const MbaffView v = FindView(ctx, current);
    ctx.top_mb_desc = v.b;
    ctx.left_mb_desc = v.a1;
    if (MbIsIntra(current)) {
        LoadIntra(ctx, current, v);
        LoadResidualCabac(ctx, current, v);
        return 0;
    }
    if (!(current & kMbSkipped)) LoadResidualCabac(ctx, current, v);
    // P slices use list 0 only. In B slices, spatial direct prediction needs the neighbours of
    // both lists, while temporal needs none.
    uint32_t lists = 1;
    if (ctx.slice_type == 1) {
        if (current & (kMbDirect | kMbSkipped) && !(current & kMbPart16x16))
            lists = ctx.direct_spatial_mv_pred_flag ? 3 : 0;
        else
            lists = ((current & kMbList0All) ? 1 : 0) | ((current & kMbList1All) ? 2 : 0);
    }
    const bool whole = (current & (kMbPart16x16 | kMbDirect | kMbSkipped)) != 0;
    for (uint32_t list = 0; list < 2; ++list)
        if (lists & (1u << list)) LoadMotionList<true>(ctx, list, whole, (current & kMbField) != 0, v);
    return 0;
}
