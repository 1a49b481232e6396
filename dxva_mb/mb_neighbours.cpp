// Neighbour derivation of macroblocks of frame and field pictures (not MBAFF): the four
// neighbours A (left), B (above), C (above-right) and D (above-left) that the slice may
// use, and the few values of theirs the current macroblock's parsing needs, copied into
// the worker's 8-wide caches. One routine for both entropy codings: CABAC loads in
// addition the mvd and direct flags, coded-block flags and the neighbours' words.
#include <cstring>

#include "dxva_mb/mb_layer.h"
#include "mb/intra_avail.h"
#include "mb/neighbour_cache.h"

namespace {

struct Neighbours {
    // Descriptor words, 0 when not available; their addresses.
    MbDescriptor a, b, c, d;
    int32_t addr_a, addr_b;
};

// Availability by the slice-number map and the descriptors of the available ones.
Neighbours FindNeighbours(const MbLayerContext& ctx) {
    const MbPictureState& p = *ctx.picture;
    const MbSideArrays& s = *p.side;
    const int32_t W = int32_t(p.PicWidthInMbs);
    const std::atomic<int32_t>* m = s.slice_map_origin + ctx.CurrMbAddr + int32_t(ctx.mb_y);
    const int32_t sn = int32_t(ctx.slice_number);
    MbDescriptor* const* rows = p.tables->desc_rows[p.structure];
    const uint32_t x = ctx.mb_x, y = ctx.mb_y;
    Neighbours n{};
    n.addr_a = ctx.CurrMbAddr - 1;
    n.addr_b = ctx.CurrMbAddr - W;
    if (m[-1].load(std::memory_order_relaxed) == sn) n.a = rows[y][x - 1];
    if (m[-(W + 1)].load(std::memory_order_relaxed) == sn) n.b = rows[y - 1][x];
    if (m[-W].load(std::memory_order_relaxed) == sn) n.c = rows[y - 1][x + 1];
    if (m[-(W + 2)].load(std::memory_order_relaxed) == sn) n.d = rows[y - 1][x - 1];
    return n;
}

// Intra masks and, for I_NxN, the neighbour entries of the intra mode cache.
void LoadIntra(MbLayerContext& ctx, MbDescriptor current, const Neighbours& n) {
    const MbPictureState& p = *ctx.picture;
    MbSideArrays& s = *p.side;
    const bool constrained = p.constrained_intra_pred_flag != 0;
    auto serves = [&](MbDescriptor d) { return d != 0 && (MbIsIntra(d) || !constrained); };
    FrameIntraAvailMasks(serves(n.a), serves(n.b), serves(n.c), serves(n.d), s.intra_avail[ctx.CurrMbAddr]);
    if (!(current & kMbIntraNxN)) return;
    int8_t* modes = ctx.intra_mode_cache;
    if (n.b & kMbIntraNxN) {
        const uint8_t* r = s.intra_pred_modes[n.addr_b];
        for (int i = 0; i < 4; ++i) modes[4 + i] = int8_t(r[12 + i]);
    } else {
        std::memset(modes + 4, serves(n.b) ? 2 : -1, 4);
    }
    if (n.a & kMbIntraNxN) {
        const uint8_t* r = s.intra_pred_modes[n.addr_a];
        for (int i = 0; i < 4; ++i) modes[11 + 8 * i] = int8_t(r[3 + 4 * i]);
    } else {
        for (int i = 0; i < 4; ++i) modes[11 + 8 * i] = serves(n.a) ? 2 : -1;
    }
}

// Entries of the non-zero cache above (from B) and left (from A), and which byte of the
// neighbour's nz_counts or bit of its coded_mask each takes.
constexpr uint8_t kTopEntries[8] = {4, 5, 6, 7, 1, 2, 25, 26};
constexpr uint8_t kTopNzBytes[8] = {4, 5, 6, 3, 9, 8, 12, 11};
constexpr uint8_t kTopCodedBits[8] = {12, 13, 14, 15, 18, 19, 22, 23};
constexpr uint8_t kLeftEntries[8] = {11, 19, 27, 35, 8, 16, 32, 40};
constexpr uint8_t kLeftNzBytes[8] = {0, 1, 2, 3, 7, 8, 10, 11};
constexpr uint8_t kLeftCodedBits[8] = {3, 7, 11, 15, 17, 19, 21, 23};

void LoadResidualCavlc(MbLayerContext& ctx, const Neighbours& n) {
    const MbSideArrays& s = *ctx.picture->side;
    for (int i = 0; i < 8; ++i) {
        ctx.nnz_cache[kTopEntries[i]] = n.b ? s.nz_counts[n.addr_b][kTopNzBytes[i]] : kNnzUnavailable;
        ctx.nnz_cache[kLeftEntries[i]] = n.a ? s.nz_counts[n.addr_a][kLeftNzBytes[i]] : kNnzUnavailable;
    }
}

void LoadResidualCabac(MbLayerContext& ctx, MbDescriptor current, const Neighbours& n) {
    const MbSideArrays& s = *ctx.picture->side;
    const bool intra = MbIsIntra(current);
    const uint8_t missing = intra ? 1 : 0;
    const uint32_t missing_word = intra ? 0x1C0 : 0;
    const uint32_t top = n.b ? s.coded_mask[n.addr_b] : 0, left = n.a ? s.coded_mask[n.addr_a] : 0;
    for (int i = 0; i < 8; ++i) {
        ctx.nnz_cache[kTopEntries[i]] = n.b ? uint8_t((top >> kTopCodedBits[i]) & 1) : missing;
        ctx.nnz_cache[kLeftEntries[i]] = n.a ? uint8_t((left >> kLeftCodedBits[i]) & 1) : missing;
    }
    ctx.top_cbp_bits = n.b ? s.cbp[n.addr_b] ^ 0xF : missing_word;
    ctx.left_cbp_bits = n.a ? s.cbp[n.addr_a] ^ 0xF : missing_word;
}

// One neighbour block's motion into cache entries: its reference index (of its 8x8
// block at (bx, by)), its vector at (x4, y4), and for CABAC its mvd pair and direct flag.
template <bool kCabac>
struct MotionLoader {
    MbLayerContext& ctx;
    uint32_t list;
    int8_t* const* ref_rows;
    MotionVector* const* mv_rows;

    void Unavailable(const uint8_t* entries, int count) const {
        for (int i = 0; i < count; ++i) {
            ctx.ref_idx_cache[list][entries[i]] = kRefUnavailable;
            if (kCabac) {
                ctx.mv_cache[list][entries[i]] = MotionVector{0, 0};
                ctx.mvd_cache[list][entries[i]] = MotionVector{0, 0};
                ctx.direct_cache[entries[i]] = 0;
            }
        }
    }
    // Entries of one quadrant q of neighbour word d: the reference index of 8x8 block
    // (bx, by) into every entry, the vectors of (x4 + dx[i], y4 + dy[i]).
    void Quadrant(MbDescriptor d, uint32_t q, int32_t bx, int32_t by, const uint8_t* entries, const int8_t* dx,
                  const int8_t* dy, int count, int32_t x4, int32_t y4) const {
        if (!MbUsesList(d, list, q)) {
            for (int i = 0; i < count; ++i) {
                ctx.ref_idx_cache[list][entries[i]] = kRefUnused;
                if (kCabac) {
                    ctx.mv_cache[list][entries[i]] = MotionVector{0, 0};
                    ctx.mvd_cache[list][entries[i]] = MotionVector{0, 0};
                }
            }
            return;
        }
        const int8_t ref = ref_rows[by][bx];
        for (int i = 0; i < count; ++i) {
            ctx.ref_idx_cache[list][entries[i]] = ref;
            ctx.mv_cache[list][entries[i]] = mv_rows[y4 + dy[i]][x4 + dx[i]];
        }
    }
};

// The CABAC extras of one neighbour: mvd pairs of its edge and its direct flag.
void LoadMvdEdge(MbLayerContext& ctx, uint32_t list, int32_t addr, MbDescriptor d, uint32_t q,
                 const uint8_t* entries, const uint8_t* pairs, int count) {
    const MbSideArrays& s = *ctx.picture->side;
    const bool used = MbUsesList(d, list, q);
    for (int i = 0; i < count; ++i)
        ctx.mvd_cache[list][entries[i]] = used ? s.mvd_edges[list][addr][pairs[i]] : MotionVector{0, 0};
}
void LoadDirectFlags(MbLayerContext& ctx, int32_t addr, uint32_t q, const uint8_t* entries, int count) {
    const uint32_t codes = ctx.picture->side->sub_mb_codes[addr];
    for (int i = 0; i < count; ++i) ctx.direct_cache[entries[i]] = int8_t((codes >> (8 * q)) & 1);
}

template <bool kCabac>
void LoadMotionList(MbLayerContext& ctx, uint32_t list, bool whole, const Neighbours& n) {
    const MbPictureState& p = *ctx.picture;
    const MbPictureTables& t = *p.tables;
    const MotionLoader<kCabac> load{ctx, list, t.ref_idx_rows[p.structure][list], t.mv_rows[p.structure][list]};
    const int32_t X = int32_t(4 * ctx.mb_x), Y = int32_t(4 * ctx.mb_y);
    const int32_t x8 = int32_t(2 * ctx.mb_x), y8 = int32_t(2 * ctx.mb_y);
    static constexpr int8_t k0[4] = {0, 0, 0, 0};
    static constexpr uint8_t kD[2] = {2, 3}, kC[1] = {8};
    // D: its bottom-right block into entries 2 and 3; C: its bottom-left into 8.
    if (n.d)
        load.Quadrant(n.d, 3, x8 - 1, y8 - 1, kD, k0, k0, 2, X - 1, Y - 1);
    else
        load.Unavailable(kD, 2);
    if (n.c)
        load.Quadrant(n.c, 2, x8 + 2, y8 - 1, kC, k0, k0, 1, X + 4, Y - 1);
    else
        load.Unavailable(kC, 1);
    if (whole) {
        static constexpr uint8_t kB[1] = {4}, kA[1] = {11}, kPairB[1] = {4}, kPairA[1] = {0};
        if (n.b) {
            load.Quadrant(n.b, 2, x8, y8 - 1, kB, k0, k0, 1, X, Y - 1);
            if (kCabac) {
                LoadMvdEdge(ctx, list, n.addr_b, n.b, 2, kB, kPairB, 1);
                LoadDirectFlags(ctx, n.addr_b, 2, kB, 1);
            }
        } else {
            load.Unavailable(kB, 1);
        }
        if (n.a) {
            load.Quadrant(n.a, 1, x8 - 1, y8, kA, k0, k0, 1, X - 1, Y);
            if (kCabac) {
                LoadMvdEdge(ctx, list, n.addr_a, n.a, 1, kA, kPairA, 1);
                LoadDirectFlags(ctx, n.addr_a, 1, kA, 1);
            }
        } else {
            load.Unavailable(kA, 1);
        }
        return;
    }
    // Partition load: the whole edge.
    static constexpr uint8_t kB2[2] = {4, 5}, kB3[2] = {6, 7}, kPairB2[2] = {4, 5}, kPairB3[2] = {6, 3};
    static constexpr int8_t kDx01[2] = {0, 1}, kDx23[2] = {2, 3};
    if (n.b) {
        load.Quadrant(n.b, 2, x8, y8 - 1, kB2, kDx01, k0, 2, X, Y - 1);
        load.Quadrant(n.b, 3, x8 + 1, y8 - 1, kB3, kDx23, k0, 2, X, Y - 1);
        if (kCabac) {
            LoadMvdEdge(ctx, list, n.addr_b, n.b, 2, kB2, kPairB2, 2);
            LoadMvdEdge(ctx, list, n.addr_b, n.b, 3, kB3, kPairB3, 2);
            LoadDirectFlags(ctx, n.addr_b, 2, kB2, 2);
            LoadDirectFlags(ctx, n.addr_b, 3, kB3, 2);
        }
    } else {
        static constexpr uint8_t kBAll[4] = {4, 5, 6, 7};
        load.Unavailable(kBAll, 4);
    }
    // A: quadrant 1 into 10, 11 (its row 0) and 18, 19 (row 1); quadrant 3 into 26, 27
    // (row 2) and 35 (row 3). Column 2 repeats column 3 for the above-left neighbours.
    static constexpr uint8_t kA1[4] = {10, 11, 18, 19}, kA3[3] = {26, 27, 35};
    static constexpr int8_t kDyA1[4] = {0, 0, 1, 1}, kDyA3[3] = {2, 2, 3};
    static constexpr uint8_t kMvdA1[2] = {11, 19}, kMvdA3[2] = {27, 35}, kPairA1[2] = {0, 1}, kPairA3[2] = {2, 3};
    if (n.a) {
        load.Quadrant(n.a, 1, x8 - 1, y8, kA1, k0, kDyA1, 4, X - 1, Y);
        load.Quadrant(n.a, 3, x8 - 1, y8 + 1, kA3, k0, kDyA3, 3, X - 1, Y);
        if (kCabac) {
            LoadMvdEdge(ctx, list, n.addr_a, n.a, 1, kMvdA1, kPairA1, 2);
            LoadMvdEdge(ctx, list, n.addr_a, n.a, 3, kMvdA3, kPairA3, 2);
            LoadDirectFlags(ctx, n.addr_a, 1, kMvdA1, 2);
            LoadDirectFlags(ctx, n.addr_a, 3, kMvdA3, 2);
        }
    } else {
        static constexpr uint8_t kAAll[7] = {10, 11, 18, 19, 26, 27, 35};
        load.Unavailable(kAAll, 7);
    }
    // Upper-right positions inside the macroblock or right of it are decoded later.
    for (int e : {14, 16, 24, 30, 32}) {
        ctx.ref_idx_cache[list][e] = kRefUnavailable;
        if (kCabac) ctx.mv_cache[list][e] = MotionVector{0, 0};
    }
}

}  // namespace

void LoadMbNeighbours_CAVLC(MbLayerContext& ctx, MbDescriptor current) {
    const MbPictureState& p = *ctx.picture;
    MbSideArrays& s = *p.side;
    const int32_t a = ctx.CurrMbAddr;
    ctx.mb_x = s.mb_pos[a][0];
    ctx.mb_y = s.mb_pos[a][1];
    // The motion stores write at the macroblock's 4x4-block position.
    ctx.mb_x4 = int32_t(4 * ctx.mb_x);
    ctx.mb_y4 = int32_t(4 * ctx.mb_y);
    s.slice_map_origin[a + int32_t(ctx.mb_y)].store(int32_t(ctx.slice_number), std::memory_order_relaxed);
    const Neighbours n = FindNeighbours(ctx);
    if (current & (kMbIntraNxN | kMbIntra16x16)) {
        LoadIntra(ctx, current, n);
        LoadResidualCavlc(ctx, n);
        return;
    }
    if (current & kMbSkipped)
        std::memset(s.nz_counts[a], 0, sizeof(s.nz_counts[a]));
    else
        LoadResidualCavlc(ctx, n);
    const bool whole = (current & (kMbPart16x8 | kMbPart8x16 | kMbPart8x8)) == 0;
    for (uint32_t list = 0; list < 2; ++list)
        if (current & (0xFu << (kMbList0Shift + 4 * list))) LoadMotionList<false>(ctx, list, whole, n);
}

int32_t LoadMbNeighbours_CABAC(MbLayerContext& ctx) {
    const MbPictureState& p = *ctx.picture;
    const MbDescriptor current = p.tables->desc_rows[p.structure][ctx.mb_y][ctx.mb_x];
    const Neighbours n = FindNeighbours(ctx);
    ctx.left_mb_desc = n.a;
    ctx.top_mb_desc = n.b;
    if (MbIsIntra(current)) {
        LoadIntra(ctx, current, n);
        LoadResidualCabac(ctx, current, n);
        return 0;
    }
    if (!(current & kMbSkipped)) LoadResidualCabac(ctx, current, n);
    // Lists: P slices list 0; B slices the lists a 16x16 or partitioned macroblock uses,
    // both for a direct or skipped one with spatial direct prediction, none with temporal.
    uint32_t lists = 1;
    if (ctx.slice_type == 1) {
        if (current & kMbPart16x16)
            lists = ((current & kMbList0All) ? 1 : 0) | ((current & kMbList1All) ? 2 : 0);
        else if (current & (kMbDirect | kMbSkipped))
            lists = ctx.direct_spatial_mv_pred_flag ? 3 : 0;
        else
            lists = ((current & kMbList0All) ? 1 : 0) | ((current & kMbList1All) ? 2 : 0);
    }
    const bool whole = (current & (kMbPart16x16 | kMbDirect | kMbSkipped)) != 0;
    for (uint32_t list = 0; list < 2; ++list)
        if (lists & (1u << list)) LoadMotionList<true>(ctx, list, whole, n);
    return 0;
}
