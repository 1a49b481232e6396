// Boundary strengths of inter macroblocks of frames and field pictures (clause 8.7.2.1).
//
// The motion a macroblock's edges compare (its own 4x4 blocks and those across its left
// and top edges) is gathered once per macroblock; the coefficient part of every edge
// comes from the coded_4x4_mask words by bit arithmetic, and motion is compared only
// for the segments without coefficients on edges that can carry a motion difference.
#include "deblock/boundary_strengths.h"

#include <emmintrin.h>

#include <cstring>

#include "deblock/loop_filter.h"
#include "deblock/motion_strength.h"
#include "deblock/sse2/strength_sse2.h"
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"

namespace {

// Motion of a macroblock and of the blocks across its left and top edges, on grids
// whose row and column 0 lie in the neighbours (the corner is never used): references
// per 8x8 block on a 3x3 grid, gathered once (kNoReference where a list is unused), and
// the rows of 4x4 vectors of a 5x5 grid, read per segment (a vector of an unused list is
// whatever the rows hold and counts as 0). A macroblock's four vector rows lie at one
// stride in frames and field pictures alike; the row above is found on its own.
template <int kLists>
struct MbMotion {
    int64_t ref[kLists][3][3];
    const int32_t* mv[kLists];      // grid row 1, column 1
    const int32_t* mv_top[kLists];  // grid row 0, column 1
    intptr_t mv_stride;             // between grid rows 1 to 4

    // Grid row r: [c - 1] is grid column c.
    const int32_t* Row(int l, int r) const { return r == 0 ? mv_top[l] : mv[l] + (r - 1) * mv_stride; }
};

// Fills the macroblock at (mb_x, mb_y) of pic, and its left column / top row when
// `left` / `top`.
template <int kLists>
[[gnu::always_inline]] inline void GatherMotion(const PictureRecord* pic, uint32_t mb_x,
                                                uint32_t mb_y, bool left, bool top,
                                                MbMotion<kLists>* m) {
    const uint32_t row4 = 4 * mb_y, col4 = 4 * mb_x, row8 = 2 * mb_y, col8 = 2 * mb_x;
    auto key = [](int8_t idx, int32_t id) { return idx >= 0 ? int64_t(id) : kNoReference; };
    for (int l = 0; l < kLists; ++l) {
        int8_t* const* idx_rows = pic->ref_idx_rows[l];
        int32_t* const* id_rows = pic->ref_pic_id_rows[l];
        int32_t* const* mv_rows = pic->mv_rows[l];
        for (uint32_t y = 0; y < 2; ++y) {
            const int8_t* idx = idx_rows[row8 + y] + col8;
            const int32_t* id = id_rows[row8 + y] + col8;
            m->ref[l][1 + y][1] = key(idx[0], id[0]);
            m->ref[l][1 + y][2] = key(idx[1], id[1]);
            if (left) m->ref[l][1 + y][0] = key(idx[-1], id[-1]);
        }
        m->mv[l] = mv_rows[row4] + col4;
        if (l == 0) m->mv_stride = mv_rows[row4 + 1] - mv_rows[row4];
        if (top) {
            const int8_t* idx = idx_rows[row8 - 1] + col8;
            const int32_t* id = id_rows[row8 - 1] + col8;
            m->ref[l][0][1] = key(idx[0], id[0]);
            m->ref[l][0][2] = key(idx[1], id[1]);
            m->mv_top[l] = mv_rows[row4 - 1] + col4;
        }
    }
}

// Vector of list l of grid block (gy, gx): 0 where the list is unused.
template <int kLists>
[[gnu::always_inline]] inline int32_t GridVector(const MbMotion<kLists>& m, int l, int gy, int gx) {
    return m.ref[l][(gy + 1) >> 1][(gx + 1) >> 1] != kNoReference ? m.Row(l, gy)[gx - 1] : 0;
}

// The motion part of the segment between grid blocks p and q (grid row, column).
template <int kLists>
[[gnu::always_inline]] inline uint8_t SegmentMotion(const MbMotion<kLists>& m, int py, int px,
                                                    int qy, int qx, int32_t mvlimit) {
    const int64_t p0 = m.ref[0][(py + 1) >> 1][(px + 1) >> 1];
    const int64_t q0 = m.ref[0][(qy + 1) >> 1][(qx + 1) >> 1];
    const int32_t pm0 = GridVector(m, 0, py, px), qm0 = GridVector(m, 0, qy, qx);
    if constexpr (kLists == 1) {
        // List 1 unused on both sides: the pictures of list 0 and its vectors decide.
        return uint8_t(p0 != q0 || VectorsDiffer(pm0, qm0, mvlimit));
    } else {
        const int64_t p1 = m.ref[1][(py + 1) >> 1][(px + 1) >> 1];
        const int64_t q1 = m.ref[1][(qy + 1) >> 1][(qx + 1) >> 1];
        const int32_t pm1 = GridVector(m, 1, py, px), qm1 = GridVector(m, 1, qy, qx);
        if (p0 == q0 && p1 == q1 && p0 != p1)
            return uint8_t(VectorsDiffer(pm0, qm0, mvlimit) || VectorsDiffer(pm1, qm1, mvlimit));
        return MotionStrength(BlockMotion{{p0, p1}, {pm0, pm1}}, BlockMotion{{q0, q1}, {qm0, qm1}},
                              mvlimit);
    }
}

// Four bits (segment k in bit k) as four bytes of 0 or 1 (segment k in byte k): the
// four shifted copies of the bits do not overlap, so the product has no carries.
inline uint32_t SegmentBytes(uint32_t bits) { return (bits * 0x00204081u) & 0x01010101u; }

// Segments with coefficients on either side (segment k in bit k) of vertical edge `edge`
// and horizontal edge `edge`, from the q macroblock's mask and, for edge 0, the p
// macroblock's.
inline uint32_t VerticalCoef(uint32_t q_mask, uint32_t p_mask, uint32_t edge) {
    // Column bits 0, 4, 8, 12 of a mask gathered into bits 12..15 by one product whose
    // other partial products land on distinct lower and higher bits.
    auto column = [](uint32_t v) { return (((v & 0x1111u) * 0x1248u) >> 12) & 15u; };
    if (edge == 0) return column(q_mask | (p_mask >> 3));
    return column((q_mask | (q_mask << 1)) >> edge);
}

inline uint32_t HorizontalCoef(uint32_t q_mask, uint32_t p_mask, uint32_t edge) {
    if (edge == 0) return (q_mask | (p_mask >> 12)) & 15;
    return ((q_mask | (q_mask << 4)) >> (4 * edge)) & 15;
}

// The motion part of the four segments of one edge, one block pair at a time; the
// reference for the vectorised form below.
template <bool kVertical, int kLists>
uint32_t MotionBitsPortable(const MbMotion<kLists>& m, uint32_t edge, int32_t mvlimit) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const int e = int(edge) + 1, s = k + 1;
        const uint32_t b = kVertical ? SegmentMotion(m, s, e - 1, s, e, mvlimit)
                                     : SegmentMotion(m, e - 1, s, e, s, mvlimit);
        bits |= b << k;
    }
    return bits;
}

// The same bits as MotionBitsPortable: the vectors of all four segments compared at once,
// the references per pair of segments (they share their 8x8 blocks). The vectors are
// compared as the rows hold them; a list that two paired blocks both leave unused drops
// out of the pair's result by its references instead.
template <bool kVertical, int kLists>
[[gnu::always_inline]] inline uint32_t MotionBits(const MbMotion<kLists>& m, uint32_t edge,
                                                  int32_t mvlimit) {
    const int e = int(edge);
    // 8x8 grid positions of p and q: pair j covers segments 2j and 2j + 1.
    const int p8 = (e + 1) >> 1, q8 = (e + 2) >> 1;
    __m128i vp[2], vq[2];
    for (int l = 0; l < kLists; ++l) {
        if constexpr (kVertical) {
            const int32_t* r = m.mv[l] + e;
            const intptr_t s = m.mv_stride;
            vp[l] = _mm_set_epi32(r[3 * s - 1], r[2 * s - 1], r[s - 1], r[-1]);
            vq[l] = _mm_set_epi32(r[3 * s], r[2 * s], r[s], r[0]);
        } else {
            vp[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.Row(l, e)));
            vq[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.Row(l, e + 1)));
        }
    }
    const __m128i limit = VectorLimits(mvlimit);
    auto ref = [&](int l, int a8, int pair) {
        return kVertical ? m.ref[l][1 + pair][a8] : m.ref[l][a8][1 + pair];
    };
    // Bits of one list pairing, or none when that list is unused on both sides.
    auto used = [](int64_t r, uint32_t bits) { return r != kNoReference ? bits : 0u; };
    const uint32_t d00 = VectorsDifferBits(vp[0], vq[0], limit);
    if constexpr (kLists == 1) {
        uint32_t bits = 0;
        for (int j = 0; j < 2; ++j) {
            const uint32_t pm = 3u << (2 * j);
            const int64_t p0 = ref(0, p8, j);
            bits |= p0 != ref(0, q8, j) ? pm : used(p0, d00) & pm;
        }
        return bits;
    } else {
        const uint32_t d11 = VectorsDifferBits(vp[1], vq[1], limit);
        uint32_t bits = 0;
        for (int j = 0; j < 2; ++j) {
            const uint32_t pm = 3u << (2 * j);
            const int64_t p0 = ref(0, p8, j), p1 = ref(1, p8, j);
            const int64_t q0 = ref(0, q8, j), q1 = ref(1, q8, j);
            auto crossed = [&]() {
                return used(p0, VectorsDifferBits(vp[0], vq[1], limit)) |
                       used(p1, VectorsDifferBits(vp[1], vq[0], limit));
            };
            if (p0 == q0 && p1 == q1) {
                const uint32_t straight = used(p0, d00) | used(p1, d11);
                // One picture in both lists of both blocks: either pairing may match.
                bits |= (p0 != p1 ? straight : straight & crossed()) & pm;
            } else if (p0 == q1 && p1 == q0) {
                bits |= crossed() & pm;
            } else {
                bits |= pm;
            }
        }
        return bits;
    }
}

// Strengths of one edge: 2 where a segment has coefficients, else its motion part.
template <bool kVertical, int kLists>
[[gnu::always_inline]] inline void MotionEdge(const MbMotion<kLists>& m, uint32_t edge,
                                              uint32_t coef, int32_t mvlimit, uint8_t* out) {
    const uint32_t motion = coef == 15 ? 0 : MotionBits<kVertical>(m, edge, mvlimit) & ~coef;
    const uint32_t bytes = 2 * SegmentBytes(coef) | SegmentBytes(motion);
    std::memcpy(out, &bytes, 4);
}

inline void CoefEdge(uint32_t coef, uint8_t* out) {
    const uint32_t bytes = 2 * SegmentBytes(coef);
    std::memcpy(out, &bytes, 4);
}

struct EdgeEnables {
    uint32_t left;
    uint32_t top;
};

// Picture borders are no edges; with idc 2 neither are slice borders.
EdgeEnables MbEdgeEnables(const loop_filter_nonMbaff* f, const MbRecord& mb) {
    EdgeEnables e{f->mb_x != 0, f->mb_y != 0};
    if (mb.disable_deblocking_filter_idc == 2) {
        e.left &= mb.left_available != 0;
        e.top &= mb.top_available != 0;
    }
    return e;
}

// Which inner edges compare motion: bit e for vertical edge e, bit 4 + e for horizontal
// edge e (the bS index), e = 1..3.
enum InnerMotion : uint32_t {
    kInnerNone = 0,                        // one motion inside: coefficients alone
    kInnerVertical2 = 1u << 2,             // vertical edge 2 (8x16)
    kInnerHorizontal2 = 1u << 6,           // horizontal edge 2 (16x8)
    kInnerHalves = (1u << 2) | (1u << 6),  // both edges 2 (8x8 direct)
    kInnerAll = 0xEEu,                     // every inner edge
};

// Whether the 4x4 blocks of quadrant (qx, qy) of the macroblock at (col4, row4) carry
// more than one motion: a direct quadrant predicted per 4x4 block.
bool QuadrantVectorsDiffer(const PictureRecord* pic, uint32_t col4, uint32_t row4, int lists,
                           int qx, int qy) {
    const uint32_t c = col4 + 2 * qx, r = row4 + 2 * qy;
    for (int l = 0; l < lists; ++l) {
        if (pic->ref_idx_rows[l][r >> 1][c >> 1] < 0) continue;
        const int32_t* m0 = pic->mv_rows[l][r] + c;
        const int32_t* m1 = pic->mv_rows[l][r + 1] + c;
        if (m0[1] != m0[0] || m1[0] != m0[0] || m1[1] != m0[0]) return true;
    }
    return false;
}

// The inner edges of a P_8x8 or B_8x8 macroblock that can carry a motion difference:
// the edges 2 between quadrants, and an edge 1 or 3 only through the quadrants that
// their sub-macroblock partition (or a direct quadrant's per-block motion) splits across
// it. Inside one 8x8 partition all blocks share their motion, so the other edges have
// their coefficient strengths alone.
uint32_t QuadrantMotionEdges(const MbRecord& q, const PictureRecord* pic, uint32_t mb_x,
                             uint32_t mb_y, int lists) {
    uint32_t edges = kInnerHalves;
    for (int k = 0; k < 4; ++k) {
        const int kind = q.part_kind[k];
        bool vertical = kind == kMbSub4x8 || kind == kMbSub4x4;
        bool horizontal = kind == kMbSub8x4 || kind == kMbSub4x4;
        if (kind == kMbSkipDirect && QuadrantVectorsDiffer(pic, 4 * mb_x, 4 * mb_y, lists, k & 1, k >> 1))
            vertical = horizontal = true;
        // Vertical edge 1 runs through quadrants 0 and 2, edge 3 through 1 and 3;
        // horizontal edge 1 through quadrants 0 and 1, edge 3 through 2 and 3.
        if (vertical) edges |= 1u << (1 + 2 * (k & 1));
        if (horizontal) edges |= 1u << (5 + 2 * (k >> 1));
    }
    return edges;
}

// Whether every block of inter macroblock addr carries one motion: 16x16, P_Skip, and
// B_Skip or B_Direct_16x16 whose co-located macroblock is 16x16 (direct_partition 1).
template <int kLists>
inline bool OneMotion(const DecoderThreadContext* ctx, const MbRecord& mb, uint32_t addr) {
    if (mb.mb_kind == kMb16x16) return true;
    if (mb.mb_kind != kMbSkipDirect) return false;
    return kLists == 1 || ctx->direct_partition[addr] == 1;
}

// The motion rows of one 4x4 row of the picture (and of the 8x8 row it lies in), per
// list used.
template <int kLists>
struct MotionRow {
    const int8_t* idx[kLists];
    const int32_t* id[kLists];
    const int32_t* mv[kLists];
};

template <int kLists>
[[gnu::always_inline]] inline MotionRow<kLists> RowAt(const PictureRecord* pic, uint32_t row4) {
    MotionRow<kLists> r;
    for (int l = 0; l < kLists; ++l) {
        r.idx[l] = pic->ref_idx_rows[l][row4 >> 1];
        r.id[l] = pic->ref_pic_id_rows[l][row4 >> 1];
        r.mv[l] = pic->mv_rows[l][row4];
    }
    return r;
}

// The motion of the block in 4x4 column col4 of row r, as ReadBlockMotion gives it.
template <int kLists>
[[gnu::always_inline]] inline BlockMotion BlockAt(const MotionRow<kLists>& r, uint32_t col4) {
    BlockMotion m{{kNoReference, kNoReference}, {0, 0}};
    for (int l = 0; l < kLists; ++l) {
        const bool used = r.idx[l][col4 >> 1] >= 0;
        m.ref[l] = used ? int64_t(r.id[l][col4 >> 1]) : kNoReference;
        m.mv[l] = used ? r.mv[l][col4] : 0;
    }
    return m;
}

// Strengths of an outer edge between two macroblocks of one motion each (q: the
// current one's, p: the neighbour's): every segment compares the same two motions, so
// one comparison decides all four.
template <int kLists>
[[gnu::always_inline]] inline void OneMotionEdge(const BlockMotion& p, const BlockMotion& q,
                                                 uint32_t coef, int32_t mvlimit, uint8_t* out) {
    uint32_t motion;
    if constexpr (kLists == 1)
        motion = uint32_t(p.ref[0] != q.ref[0]) | uint32_t(VectorsDiffer(p.mv[0], q.mv[0], mvlimit));
    else
        motion = MotionStrength(p, q, mvlimit);
    const uint32_t bytes = 2 * SegmentBytes(coef) | SegmentBytes(-motion & 15u & ~coef);
    std::memcpy(out, &bytes, 4);
}

// Strengths of every edge of inter macroblock mbAddr into f->bS: the outer edges
// where enabled, the inner edges by `inner`. Luma edges 1 and 3 are not filtered with
// the 8x8 transform and are left out then. Motion is gathered only for the edges whose
// two sides do not each carry one motion.
template <int kLists>
void InterMbStrengths(loop_filter_nonMbaff* f, const DecoderThreadContext* ctx,
                      const PictureRecord* pic, uint32_t mbAddr, EdgeEnables en, uint32_t inner,
                      bool outer_only) {
    const MbRecord& q = ctx->mb_records[mbAddr];
    const int32_t mvlimit = pic->structure != 0 ? 2 : 4;
    const uint32_t q_mask = q.coded_4x4_mask;
    const uint32_t left_addr = mbAddr - 1, top_addr = mbAddr - ctx->pic_width_in_mbs;
    const MbRecord* left = en.left ? &ctx->mb_records[left_addr] : nullptr;
    const MbRecord* top = en.top ? &ctx->mb_records[top_addr] : nullptr;
    const bool left_intra = left && IsIntraKind(left->mb_kind);
    const bool top_intra = top && IsIntraKind(top->mb_kind);
    const bool q_one = inner == kInnerNone;
    const bool left_one = q_one && left && !left_intra && OneMotion<kLists>(ctx, *left, left_addr);
    const bool top_one = q_one && top && !top_intra && OneMotion<kLists>(ctx, *top, top_addr);
    const bool gather_left = left && !left_intra && !left_one;
    const bool gather_top = top && !top_intra && !top_one;
    MbMotion<kLists> m;
    if (!q_one || gather_left || gather_top) GatherMotion(pic, f->mb_x, f->mb_y, gather_left, gather_top, &m);
    const uint32_t row4 = 4 * f->mb_y, col4 = 4 * f->mb_x;
    MotionRow<kLists> q_row;
    BlockMotion q_motion;
    if (left_one || top_one) {
        q_row = RowAt<kLists>(pic, row4);
        q_motion = BlockAt(q_row, col4);
    }
    if (left) {
        const uint32_t coef = VerticalCoef(q_mask, left->coded_4x4_mask, 0);
        if (left_intra)
            std::memset(f->bS[0], 4, 4);
        else if (left_one)
            OneMotionEdge<kLists>(BlockAt(q_row, col4 - 1), q_motion, coef, mvlimit, f->bS[0]);
        else
            MotionEdge<true>(m, 0, coef, mvlimit, f->bS[0]);
    }
    if (top) {
        const uint32_t coef = HorizontalCoef(q_mask, top->coded_4x4_mask, 0);
        if (top_intra)
            std::memset(f->bS[4], ctx->structure == 0 ? 4 : 3, 4);
        else if (top_one)
            OneMotionEdge<kLists>(BlockAt(RowAt<kLists>(pic, row4 - 1), col4), q_motion, coef, mvlimit, f->bS[4]);
        else
            MotionEdge<false>(m, 0, coef, mvlimit, f->bS[4]);
    }
    if (outer_only) return;
    if (q_mask == 0 && q_one) {
        // One motion and no coefficients: no strength inside.
        std::memset(f->bS[1], 0, 12);
        std::memset(f->bS[5], 0, 12);
        return;
    }
    const bool odd_edges = q.transform_size_8x8_flag == 0;
    for (uint32_t e = 1; e < 4; ++e) {
        if ((e & 1) && !odd_edges) continue;
        const uint32_t v = VerticalCoef(q_mask, 0, e), h = HorizontalCoef(q_mask, 0, e);
        if (inner & (1u << e))
            MotionEdge<true>(m, e, v, mvlimit, f->bS[e]);
        else
            CoefEdge(v, f->bS[e]);
        if (inner & (1u << (4 + e)))
            MotionEdge<false>(m, e, h, mvlimit, f->bS[4 + e]);
        else
            CoefEdge(h, f->bS[4 + e]);
    }
}

// One edge alone (the per-edge entry points).
template <bool kVertical, int kLists>
void EdgeStrengths(const loop_filter_nonMbaff* f, uint8_t* out, const DecoderThreadContext* ctx,
                   uint32_t mbAddr, uint32_t edge, int32_t mvlimit, const PictureRecord* pic) {
    const MbRecord& q = ctx->mb_records[mbAddr];
    uint32_t p_mask = 0;
    if (edge == 0) {
        const MbRecord& p = ctx->mb_records[kVertical ? mbAddr - 1 : mbAddr - ctx->pic_width_in_mbs];
        if (IsIntraKind(p.mb_kind)) {
            std::memset(out, kVertical || ctx->structure == 0 ? 4 : 3, 4);
            return;
        }
        p_mask = p.coded_4x4_mask;
    }
    MbMotion<kLists> m{};
    GatherMotion(pic, f->mb_x, f->mb_y, kVertical && edge == 0, !kVertical && edge == 0, &m);
    const uint32_t coef = kVertical ? VerticalCoef(q.coded_4x4_mask, p_mask, edge)
                                    : HorizontalCoef(q.coded_4x4_mask, p_mask, edge);
    const uint32_t bytes = 2 * SegmentBytes(coef) |
                           SegmentBytes(MotionBitsPortable<kVertical>(m, edge, mvlimit) & ~coef);
    std::memcpy(out, &bytes, 4);
}

}  // namespace

void ComputeBsVerticalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<true, 1>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsHorizontalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<false, 1>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsVerticalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<true, 2>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void ComputeBsHorizontalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic) {
    EdgeStrengths<false, 2>(filter, out, ctx, mbAddr, edge, mvlimit, pic);
}

void DeblockMb_I(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const EdgeEnables en = MbEdgeEnables(f, mb);
    SetIntraMbStrengths(f, pic->structure != 0);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}

void DeblockMb_P(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const int32_t kind = mb.mb_kind;
    if (IsIntraKind(kind)) return DeblockMb_I(f, ctx, pic, mbAddr);
    const EdgeEnables en = MbEdgeEnables(f, mb);
    if (kind == kMbSkipDirect) {
        pic->mb_kind_map[mbAddr] = uint8_t(kMb16x16);
        // No coefficients and one vector: nothing inside to filter.
        InterMbStrengths<1>(f, ctx, pic, mbAddr, en, kInnerNone, true);
        FilterMbOuterEdges(f, mbAddr, en.left, en.top, pic, ctx);
        return;
    }
    const uint32_t inner = kind == kMb16x16  ? kInnerNone
                           : kind == kMb16x8 ? kInnerHorizontal2
                           : kind == kMb8x16 ? kInnerVertical2
                                             : QuadrantMotionEdges(mb, pic, f->mb_x, f->mb_y, 1);
    InterMbStrengths<1>(f, ctx, pic, mbAddr, en, inner, false);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}

void DeblockMb_B(loop_filter_nonMbaff* f, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr) {
    const MbRecord& mb = ctx->mb_records[mbAddr];
    if (mb.disable_deblocking_filter_idc == 1) return;
    const int32_t kind = mb.mb_kind;
    if (IsIntraKind(kind)) return DeblockMb_I(f, ctx, pic, mbAddr);
    const EdgeEnables en = MbEdgeEnables(f, mb);
    // direct_partition describes B_Skip and B_Direct_16x16 only.
    const int32_t direct = kind == kMbSkipDirect ? ctx->direct_partition[mbAddr] : 0;
    const uint32_t inner = kind == kMb16x16 || direct == 1 ? kInnerNone
                           : kind == kMb16x8               ? kInnerHorizontal2
                           : kind == kMb8x16               ? kInnerVertical2
                           : direct == 2                   ? kInnerHalves
                           : kind == kMb8x8                ? QuadrantMotionEdges(mb, pic, f->mb_x, f->mb_y, 2)
                                                           : kInnerAll;
    InterMbStrengths<2>(f, ctx, pic, mbAddr, en, inner, false);
    FilterMbEdges(f, mbAddr, en.left, en.top, pic, ctx);
}
