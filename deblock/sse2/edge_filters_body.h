// The deblocking edge filters on 16 lines at once: the 16 luma lines of an edge, or the
// 8 Cb lines followed by the 8 Cr lines, one line per byte lane. Vertical edges are
// transposed into lanes and back. The decisions, the normal filters (bS below 4) and the
// two-tap form of the strong filters work on bytes with exact averaging forms of the
// filter formulas; the three-sample smoothing of luma widens to 16-bit lanes and
// evaluates the formulas directly, so every output sample equals the portable routines'.
//
// One body for every kernel tier: deblock/sse2/edge_filters_sse2.cpp compiles it for
// SSE2, deblock/avx2/edge_filters_avx2.cpp for AVX2 (the same intrinsics as
// three-operand instructions). Everything here has internal linkage, so each tier keeps
// its own copy; a tier's entry points call the four always-inline edge routines at the
// end. A tier that compiles for another target includes this file's headers first. The
// AVX2 tier sets EDGE_FILTERS_AVX2_TIER to 1 (the target pragma defines no feature
// macros in C++): it then also takes SSSE3 byte shuffles and SSE4.1 lane inserts and
// extracts where they save instructions.
#pragma once

#ifndef EDGE_FILTERS_AVX2_TIER
#define EDGE_FILTERS_AVX2_TIER 0
#endif

#include <cstring>

#include "deblock/deblock_tables.h"
#include "deblock/edge_indices.h"
#include "recon/sse2/sse2_ops.h"

#if EDGE_FILTERS_AVX2_TIER
#include <immintrin.h>
#endif

namespace {

using namespace sse2;

// p3 .. q3 of 16 lines (luma), or p1 .. q1 (chroma: p3, p2, q2, q3 unused).
struct Lines {
    __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

// Per-lane parameters: alpha, beta, tC0 and the lanes whose segment has a non-zero bS.
struct Thresholds {
    __m128i alpha, beta, tc0, active;
};

inline __m128i AbsDiff(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// x < t of unsigned bytes, as a lane mask (false wherever t is 0).
inline __m128i Below(__m128i x, __m128i t) {
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(t, x), _mm_setzero_si128()),
                         _mm_set1_epi8(-1));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The lines that pass |p0 - q0| < alpha, |p1 - p0| < beta and |q1 - q0| < beta.
inline __m128i LineMask(const Lines& l, const Thresholds& t) {
    return _mm_and_si128(
        _mm_and_si128(t.active, Below(AbsDiff(l.p0, l.q0), t.alpha)),
        _mm_and_si128(Below(AbsDiff(l.p1, l.p0), t.beta), Below(AbsDiff(l.q1, l.q0), t.beta)));
}

// Widened halves (lanes 0..7 and 8..15) of a byte vector.
struct Wide {
    __m128i lo, hi;
    explicit Wide(__m128i v) : lo(WidenLo(v)), hi(WidenHi(v)) {}
    Wide(__m128i l, __m128i h) : lo(l), hi(h) {}
};

inline __m128i Half(const Wide& w, int h) { return h ? w.hi : w.lo; }

// The normal filters work on bytes. With delta0 = (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3
// = ((q0 - p0) + ((p1 - q1) >> 2) + 1) >> 1, the sum m + n below is delta0 + 160, where
//   m = pavgb(q0, ~p0) = 128 + floor((q0 - p0) / 2),
//   n = pavgb(pavgb(p1, ~q1) >> 1, (q0 ^ p0) & 1) = 32 + ((((p1 - q1) >> 2) + b + 1) >> 1)
// (b the parity of q0 - p0). Its parts above and below 160, saturated and capped at tC,
// are the positive and negative parts of Clip3(-tC, tC, delta0): a true sum beyond 255
// means delta0 > 95, far above any tC. A lane whose tC is 0 keeps its samples, so the
// line mask goes into tC rather than into a select.
struct DeltaParts {
    __m128i up, down;  // max(0, delta), max(0, -delta)
};

inline DeltaParts Delta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
    const __m128i ones = _mm_set1_epi8(-1), lsb = _mm_set1_epi8(1);
    const __m128i m = _mm_avg_epu8(q0, _mm_xor_si128(p0, ones));
    const __m128i a = _mm_avg_epu8(p1, _mm_xor_si128(q1, ones));
    const __m128i half_a = _mm_and_si128(_mm_srli_epi16(a, 1), _mm_set1_epi8(0x7F));
    const __m128i n = _mm_avg_epu8(half_a, _mm_and_si128(_mm_xor_si128(q0, p0), lsb));
    const __m128i sum = _mm_adds_epu8(m, n), bias = _mm_set1_epi8(static_cast<char>(160));
    return {_mm_min_epu8(_mm_subs_epu8(sum, bias), tc), _mm_min_epu8(_mm_subs_epu8(bias, sum), tc)};
}

// x1 + Clip3(-tC0, tC0, (x2 + ((p0 + q0 + 1) >> 1) - (x1 << 1)) >> 1): the shifted sum is
// floor((x2 + avg) / 2) - x1, so the result is floor((x2 + avg) / 2) held between
// x1 - tC0 and x1 + tC0 (the saturated bounds change nothing: the value is a byte).
inline __m128i SideTap(__m128i x2, __m128i x1, __m128i avg, __m128i tc0) {
    const __m128i t = _mm_sub_epi8(_mm_avg_epu8(x2, avg),
                                   _mm_and_si128(_mm_xor_si128(x2, avg), _mm_set1_epi8(1)));
    return _mm_min_epu8(_mm_max_epu8(t, _mm_subs_epu8(x1, tc0)), _mm_adds_epu8(x1, tc0));
}

// (2 x1 + x0 + y1 + 2) >> 2 on bytes. With h = floor((x0 + y1) / 2) the value is
// (x1 + h + 1) >> 1, the rounded average of x1 and h (the quarter that h drops never
// carries); h is the rounded-up average of x0 and y1 less the parity of their sum.
inline __m128i TwoTap(__m128i x1, __m128i x0, __m128i y1) {
    const __m128i h = _mm_sub_epi8(_mm_avg_epu8(x0, y1),
                                   _mm_and_si128(_mm_xor_si128(x0, y1), _mm_set1_epi8(1)));
    return _mm_avg_epu8(x1, h);
}

// bS below 4, luma.
[[gnu::always_inline]] inline bool LumaNormal(Lines& l, const Thresholds& t) {
    const __m128i m = LineMask(l, t);
    if (_mm_movemask_epi8(m) == 0) return false;
    const __m128i ap = _mm_and_si128(m, Below(AbsDiff(l.p2, l.p0), t.beta));
    const __m128i aq = _mm_and_si128(m, Below(AbsDiff(l.q2, l.q0), t.beta));
    // tC = tC0 + ap + aq (a true mask byte is -1), on the lines that pass.
    const __m128i tc0 = _mm_and_si128(m, t.tc0);
    const __m128i tc = _mm_sub_epi8(_mm_sub_epi8(tc0, ap), aq);
    const __m128i avg = _mm_avg_epu8(l.p0, l.q0);
    const DeltaParts d = Delta(l.p1, l.p0, l.q0, l.q1, tc);
    l.p1 = SideTap(l.p2, l.p1, avg, _mm_and_si128(ap, tc0));
    l.q1 = SideTap(l.q2, l.q1, avg, _mm_and_si128(aq, tc0));
    l.p0 = _mm_subs_epu8(_mm_adds_epu8(l.p0, d.up), d.down);
    l.q0 = _mm_subs_epu8(_mm_adds_epu8(l.q0, d.down), d.up);
    return true;
}

// bS 4, luma: on a side that is smooth and close to the other side the three-sample
// smoothing, else the two-tap form for p0 or q0 alone.
[[gnu::always_inline]] inline bool LumaStrong(Lines& l, const Thresholds& t) {
    const __m128i m = LineMask(l, t);
    if (_mm_movemask_epi8(m) == 0) return false;
    const __m128i close =
        Below(AbsDiff(l.p0, l.q0),
              _mm_adds_epu8(_mm_and_si128(_mm_srli_epi16(t.alpha, 2), _mm_set1_epi8(0x3F)),
                            _mm_set1_epi8(2)));
    const __m128i sp = _mm_and_si128(close, Below(AbsDiff(l.p2, l.p0), t.beta));
    const __m128i sq = _mm_and_si128(close, Below(AbsDiff(l.q2, l.q0), t.beta));
    const Wide p3(l.p3), p2(l.p2), p1(l.p1), p0(l.p0), q0(l.q0), q1(l.q1), q2(l.q2), q3(l.q3);
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    // x0 .. x3 on the side filtered, y0, y1 across the edge.
    struct Out {
        __m128i s0, s1, s2;
    };
    auto side = [&](const Wide& x3, const Wide& x2, const Wide& x1, const Wide& x0, const Wide& y0,
                    const Wide& y1, int h) {
        const __m128i a3 = Half(x3, h), a2 = Half(x2, h), a1 = Half(x1, h), a0 = Half(x0, h);
        const __m128i b0 = Half(y0, h), b1 = Half(y1, h);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(a1, a0), b0);  // x1 + x0 + y0
        Out o;
        o.s0 = _mm_srai_epi16(
            _mm_add_epi16(_mm_add_epi16(a2, _mm_slli_epi16(sum, 1)), _mm_add_epi16(b1, four)), 3);
        o.s1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a2, sum), two), 2);
        o.s2 = _mm_srai_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(a3, a2), 1), a2),
                          _mm_add_epi16(sum, four)),
            3);
        return o;
    };
    const Out pl = side(p3, p2, p1, p0, q0, q1, 0), ph = side(p3, p2, p1, p0, q0, q1, 1);
    const Out ql = side(q3, q2, q1, q0, p0, p1, 0), qh = side(q3, q2, q1, q0, p0, p1, 1);
    const __m128i mp = _mm_and_si128(m, sp), mq = _mm_and_si128(m, sq);
    // The two-tap forms from the unfiltered samples.
    const __m128i weak_p0 = TwoTap(l.p1, l.p0, l.q1), weak_q0 = TwoTap(l.q1, l.q0, l.p1);
    l.p0 = Select(m, Select(sp, _mm_packus_epi16(pl.s0, ph.s0), weak_p0), l.p0);
    l.p1 = Select(mp, _mm_packus_epi16(pl.s1, ph.s1), l.p1);
    l.p2 = Select(mp, _mm_packus_epi16(pl.s2, ph.s2), l.p2);
    l.q0 = Select(m, Select(sq, _mm_packus_epi16(ql.s0, qh.s0), weak_q0), l.q0);
    l.q1 = Select(mq, _mm_packus_epi16(ql.s1, qh.s1), l.q1);
    l.q2 = Select(mq, _mm_packus_epi16(ql.s2, qh.s2), l.q2);
    return true;
}

// bS below 4, chroma: p0 and q0 only, tC = tC0 + 1.
[[gnu::always_inline]] inline bool ChromaNormal(Lines& l, const Thresholds& t) {
    const __m128i m = LineMask(l, t);
    if (_mm_movemask_epi8(m) == 0) return false;
    const __m128i tc = _mm_and_si128(m, _mm_add_epi8(t.tc0, _mm_set1_epi8(1)));
    const DeltaParts d = Delta(l.p1, l.p0, l.q0, l.q1, tc);
    l.p0 = _mm_subs_epu8(_mm_adds_epu8(l.p0, d.up), d.down);
    l.q0 = _mm_subs_epu8(_mm_adds_epu8(l.q0, d.down), d.up);
    return true;
}

// bS 4, chroma: (2 x1 + x0 + y1 + 2) >> 2 on both sides.
[[gnu::always_inline]] inline bool ChromaStrong(Lines& l, const Thresholds& t) {
    const __m128i m = LineMask(l, t);
    if (_mm_movemask_epi8(m) == 0) return false;
    l.p0 = Select(m, TwoTap(l.p1, l.p0, l.q1), l.p0);
    l.q0 = Select(m, TwoTap(l.q1, l.q0, l.p1), l.q0);
    return true;
}

// Four bytes (lanes 0..3), one per segment, spread over the lanes of the segment's
// lines: luma lines 4k .. 4k + 3; chroma lines 2k and 2k + 1 of each plane, Cb's bytes
// (cb) in lanes 0..7 and Cr's (cr) in lanes 8..15.
inline __m128i LumaLanes(__m128i four) {
    const __m128i x = _mm_unpacklo_epi8(four, four);
    return _mm_unpacklo_epi16(x, x);
}

inline __m128i ChromaLanes(__m128i cb, __m128i cr) {
    const __m128i x = _mm_unpacklo_epi32(cb, cr);
    return _mm_unpacklo_epi8(x, x);
}

// tC0 of each segment's bS (bS 0 gives 0), packed into lanes 0..3.
inline __m128i Tc0Bytes(const uint8_t* bS, int32_t indexA) {
    const uint8_t* row = TC0Table[indexA];
    return _mm_cvtsi32_si128(row[bS[0]] | (row[bS[1]] << 8) | (row[bS[2]] << 16) |
                             (row[bS[3]] << 24));
}

// What the strengths decide: bS[0] of 4 or more filters every line strongly; otherwise
// each segment with a non-zero bS takes the normal filter with its tC0.
struct Strengths {
    bool strong;
    __m128i bytes;   // lanes 0..3: the four bS
    __m128i active;  // lanes 0..3: 0xFF for each segment filtered
    bool any;        // some line may change
    explicit Strengths(const uint8_t* bS) : strong(bS[0] >= 4) {
        uint32_t four;
        std::memcpy(&four, bS, 4);
        bytes = _mm_cvtsi32_si128(static_cast<int>(four));
        active = strong ? _mm_set1_epi8(-1)
                        : _mm_xor_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                        _mm_set1_epi8(-1));
        any = strong || four != 0;
    }
};

#if EDGE_FILTERS_AVX2_TIER
// In the AVX2 tier each lane's tC0 comes from one byte shuffle of the rows of
// TC0Table: the lane's bS picks its byte (a 4 is taken as 3: bS 4 outside the strong
// filter has the tC0 of bS 3). `bs` holds each lane's bS, `rows` a row in bytes 0..3
// (and, for chroma, Cr's row in bytes 8..11, `bs` lanes 8..15 then offset by 8).
inline __m128i Tc0ByShuffle(__m128i rows, __m128i bs, __m128i offset) {
    return _mm_shuffle_epi8(rows, _mm_add_epi8(_mm_min_epu8(bs, _mm_set1_epi8(3)), offset));
}
#endif

// The luma thresholds (alpha and beta from the index array's threshold slot); false when
// alpha or beta is 0 or no segment is filtered.
[[gnu::always_inline]] inline bool LumaSetUp(const Strengths& st, const uint8_t* bS,
                                             const int32_t* index, Thresholds* t, bool* strong) {
    const uint32_t alpha_beta = uint32_t(index[kEdgeLumaThresholds]);
    if (alpha_beta == 0 || !st.any) return false;
    *strong = st.strong;
    t->alpha = _mm_set1_epi8(static_cast<char>(alpha_beta & 0xFF));
    t->beta = _mm_set1_epi8(static_cast<char>(alpha_beta >> 8));
    t->active = LumaLanes(st.active);
#if EDGE_FILTERS_AVX2_TIER
    t->tc0 = st.strong ? _mm_setzero_si128()
                       : Tc0ByShuffle(Load4(TC0Table[index[kEdgeIndexA]]), LumaLanes(st.bytes),
                                      _mm_setzero_si128());
#else
    t->tc0 = st.strong ? _mm_setzero_si128() : LumaLanes(Tc0Bytes(bS, index[kEdgeIndexA]));
#endif
    return true;
}

// Transposes 16 rows of 8 bytes at p (stride s) into the 8 vectors of 16 lanes of l.
// Written out in full so that every intermediate stays in a register.
[[gnu::always_inline]] inline void LoadColumns(const uint8_t* p, intptr_t s, Lines& l) {
    // Rows 2k, 2k + 1 interleaved.
    const __m128i a0 = _mm_unpacklo_epi8(Load8(p), Load8(p + s));
    const __m128i a1 = _mm_unpacklo_epi8(Load8(p + 2 * s), Load8(p + 3 * s));
    const __m128i a2 = _mm_unpacklo_epi8(Load8(p + 4 * s), Load8(p + 5 * s));
    const __m128i a3 = _mm_unpacklo_epi8(Load8(p + 6 * s), Load8(p + 7 * s));
    const __m128i a4 = _mm_unpacklo_epi8(Load8(p + 8 * s), Load8(p + 9 * s));
    const __m128i a5 = _mm_unpacklo_epi8(Load8(p + 10 * s), Load8(p + 11 * s));
    const __m128i a6 = _mm_unpacklo_epi8(Load8(p + 12 * s), Load8(p + 13 * s));
    const __m128i a7 = _mm_unpacklo_epi8(Load8(p + 14 * s), Load8(p + 15 * s));
    // Rows 4k .. 4k + 3: bytes 0..3 (b0, b2, ...) and 4..7 (b1, b3, ...).
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i b4 = _mm_unpacklo_epi16(a4, a5), b5 = _mm_unpackhi_epi16(a4, a5);
    const __m128i b6 = _mm_unpacklo_epi16(a6, a7), b7 = _mm_unpackhi_epi16(a6, a7);
    // Rows 8k .. 8k + 7: bytes (0, 1), (2, 3), (4, 5), (6, 7).
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
    l.p3 = _mm_unpacklo_epi64(c0, c4);
    l.p2 = _mm_unpackhi_epi64(c0, c4);
    l.p1 = _mm_unpacklo_epi64(c1, c5);
    l.p0 = _mm_unpackhi_epi64(c1, c5);
    l.q0 = _mm_unpacklo_epi64(c2, c6);
    l.q1 = _mm_unpackhi_epi64(c2, c6);
    l.q2 = _mm_unpacklo_epi64(c3, c7);
    l.q3 = _mm_unpackhi_epi64(c3, c7);
}

// The inverse: the 8 vectors of l back to 16 rows of 8 bytes at p, two rows per vector.
[[gnu::always_inline]] inline void StoreColumns(uint8_t* p, intptr_t s, const Lines& l) {
    // Rows 0..7 (lo) and 8..15 (hi) of byte pairs (0, 1), (2, 3), (4, 5), (6, 7).
    const __m128i a0 = _mm_unpacklo_epi8(l.p3, l.p2), a1 = _mm_unpackhi_epi8(l.p3, l.p2);
    const __m128i a2 = _mm_unpacklo_epi8(l.p1, l.p0), a3 = _mm_unpackhi_epi8(l.p1, l.p0);
    const __m128i a4 = _mm_unpacklo_epi8(l.q0, l.q1), a5 = _mm_unpackhi_epi8(l.q0, l.q1);
    const __m128i a6 = _mm_unpacklo_epi8(l.q2, l.q3), a7 = _mm_unpackhi_epi8(l.q2, l.q3);
    // Rows 8h .. 8h + 3 (lo01, lo23) and 8h + 4 .. 8h + 7 (hi01, hi23), bytes 0..3 and 4..7.
    const __m128i lo01a = _mm_unpacklo_epi16(a0, a2), hi01a = _mm_unpackhi_epi16(a0, a2);
    const __m128i lo23a = _mm_unpacklo_epi16(a4, a6), hi23a = _mm_unpackhi_epi16(a4, a6);
    const __m128i lo01b = _mm_unpacklo_epi16(a1, a3), hi01b = _mm_unpackhi_epi16(a1, a3);
    const __m128i lo23b = _mm_unpacklo_epi16(a5, a7), hi23b = _mm_unpackhi_epi16(a5, a7);
    // Two whole rows each.
    Store8x2(p, s, _mm_unpacklo_epi32(lo01a, lo23a));
    Store8x2(p + 2 * s, s, _mm_unpackhi_epi32(lo01a, lo23a));
    Store8x2(p + 4 * s, s, _mm_unpacklo_epi32(hi01a, hi23a));
    Store8x2(p + 6 * s, s, _mm_unpackhi_epi32(hi01a, hi23a));
    Store8x2(p + 8 * s, s, _mm_unpacklo_epi32(lo01b, lo23b));
    Store8x2(p + 10 * s, s, _mm_unpackhi_epi32(lo01b, lo23b));
    Store8x2(p + 12 * s, s, _mm_unpacklo_epi32(hi01b, hi23b));
    Store8x2(p + 14 * s, s, _mm_unpackhi_epi32(hi01b, hi23b));
}

// Four rows of 4 bytes from one vector (the first row in its lowest 4 bytes); the AVX2
// tier stores each straight from its lane.
[[gnu::always_inline]] inline void StoreRows4x4(uint8_t* p, intptr_t s, __m128i v) {
#if EDGE_FILTERS_AVX2_TIER
    auto put = [](uint8_t* at, int32_t w) { std::memcpy(at, &w, 4); };
    put(p, _mm_extract_epi32(v, 0));
    put(p + s, _mm_extract_epi32(v, 1));
    put(p + 2 * s, _mm_extract_epi32(v, 2));
    put(p + 3 * s, _mm_extract_epi32(v, 3));
#else
    Store4x4(p, s, v);
#endif
}

// The four middle columns p1 p0 q0 q1 (all that the normal filter changes) back to
// 16 rows of 4 bytes at p.
[[gnu::always_inline]] inline void StoreMiddleColumns(uint8_t* p, intptr_t s, const Lines& l) {
    const __m128i a0 = _mm_unpacklo_epi8(l.p1, l.p0), a1 = _mm_unpackhi_epi8(l.p1, l.p0);
    const __m128i b0 = _mm_unpacklo_epi8(l.q0, l.q1), b1 = _mm_unpackhi_epi8(l.q0, l.q1);
    StoreRows4x4(p, s, _mm_unpacklo_epi16(a0, b0));
    StoreRows4x4(p + 4 * s, s, _mm_unpackhi_epi16(a0, b0));
    StoreRows4x4(p + 8 * s, s, _mm_unpacklo_epi16(a1, b1));
    StoreRows4x4(p + 12 * s, s, _mm_unpackhi_epi16(a1, b1));
}

// bS 4 (intra edges, a few of them): out of line, so that the routines' normal path
// stays short in the instruction cache.
[[gnu::noinline]] void LumaVerticalStrong(uint8_t* p, intptr_t s, const Thresholds& t) {
    Lines l;
    LoadColumns(p, s, l);
    if (LumaStrong(l, t)) StoreColumns(p, s, l);
}

[[gnu::noinline]] void LumaHorizontalStrong(uint8_t* q0, intptr_t s, const Thresholds& t) {
    Lines l{Load16(q0 - 4 * s), Load16(q0 - 3 * s), Load16(q0 - 2 * s), Load16(q0 - s),
            Load16(q0), Load16(q0 + s), Load16(q0 + 2 * s), Load16(q0 + 3 * s)};
    if (!LumaStrong(l, t)) return;
    Store16(q0 - 3 * s, l.p2);
    Store16(q0 - 2 * s, l.p1);
    Store16(q0 - s, l.p0);
    Store16(q0, l.q0);
    Store16(q0 + s, l.q1);
    Store16(q0 + 2 * s, l.q2);
}

// The four edge routines take the strengths decoded once (an edge of all planes shares
// them).
[[gnu::always_inline]] inline void LumaVerticalEdge(const Strengths& st, uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index) {
    Thresholds t;
    bool strong;
    if (!LumaSetUp(st, bS, index, &t, &strong)) return;
    uint8_t* p = q0 - 4;
    const intptr_t s = pitch;
    if (strong) return LumaVerticalStrong(p, s, t);
    Lines l;
    LoadColumns(p, s, l);
    if (LumaNormal(l, t)) StoreMiddleColumns(q0 - 2, s, l);
}

[[gnu::always_inline]] inline void LumaHorizontalEdge(const Strengths& st, uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index) {
    Thresholds t;
    bool strong;
    if (!LumaSetUp(st, bS, index, &t, &strong)) return;
    const intptr_t s = pitch;
    if (strong) return LumaHorizontalStrong(q0, s, t);
    // The normal filter reads p2 .. q2 and changes p1 .. q1.
    Lines l{};
    l.p2 = Load16(q0 - 3 * s);
    l.p1 = Load16(q0 - 2 * s);
    l.p0 = Load16(q0 - s);
    l.q0 = Load16(q0);
    l.q1 = Load16(q0 + s);
    l.q2 = Load16(q0 + 2 * s);
    if (!LumaNormal(l, t)) return;
    Store16(q0 - 2 * s, l.p1);
    Store16(q0 - s, l.p0);
    Store16(q0, l.q0);
    Store16(q0 + s, l.q1);
}

// Chroma thresholds of both planes (Cb lanes 0..7, Cr lanes 8..15), from the index
// array's threshold slot. A plane whose alpha or beta is 0 holds 0 for both, and none of
// its lines passes (Below is false where the threshold is 0). False when neither plane
// can be filtered or no segment is active.
[[gnu::always_inline]] inline bool ChromaSetUp(const Strengths& st, const uint8_t* bS,
                                               const int32_t* index, Thresholds* t,
                                               bool* strong) {
    const int32_t thresholds = index[kEdgeChromaThresholds];
    if (thresholds == 0 || !st.any) return false;
    *strong = st.strong;
    const int32_t cb_a = index[kEdgeCbIndexA], cr_a = index[kEdgeCrIndexA];
    // Bytes alpha Cb, alpha Cr, beta Cb, beta Cr, each spread over its plane's lanes.
    const __m128i four = _mm_cvtsi32_si128(thresholds);
    const __m128i x = _mm_unpacklo_epi8(four, four);
    const __m128i y = _mm_unpacklo_epi16(x, x);
    t->alpha = _mm_unpacklo_epi32(y, y);
    t->beta = _mm_unpackhi_epi32(y, y);
    t->active = ChromaLanes(st.active, st.active);
    if (st.strong) {
        t->tc0 = _mm_setzero_si128();
    } else {
#if EDGE_FILTERS_AVX2_TIER
        t->tc0 = Tc0ByShuffle(_mm_unpacklo_epi64(Load4(TC0Table[cb_a]), Load4(TC0Table[cr_a])),
                              ChromaLanes(st.bytes, st.bytes),
                              _mm_set_epi32(0x08080808, 0x08080808, 0, 0));
#else
        const __m128i tc0_cb = Tc0Bytes(bS, cb_a);
        t->tc0 = ChromaLanes(tc0_cb, cr_a == cb_a ? tc0_cb : Tc0Bytes(bS, cr_a));
#endif
    }
    return true;
}

// True when some line passed the filter's tests (and may have changed).
[[gnu::always_inline]] inline bool FilterChroma(Lines& l, const Thresholds& t, bool strong) {
    return strong ? ChromaStrong(l, t) : ChromaNormal(l, t);
}

[[gnu::always_inline]] inline void ChromaVerticalEdge(const Strengths& st, uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                                      const int32_t* index) {
    Thresholds t;
    bool strong;
    if (!ChromaSetUp(st, bS, index, &t, &strong)) return;
    const intptr_t s = pitch;
    // Rows of p1 p0 q0 q1: Cb rows 0..7, then Cr rows 0..7.
    // Written out in full so that every intermediate stays in a register.
#if EDGE_FILTERS_AVX2_TIER
    // Four rows a vector, each row's bytes then gathered by column: dword k of b0 .. b3
    // holds column k (p1, p0, q0, q1) of the vector's four rows.
    auto word = [](const uint8_t* at) {
        int32_t w;
        std::memcpy(&w, at, 4);
        return w;
    };
    auto four_rows = [s, word](const uint8_t* row) {
        const uint8_t* at = row - 2;
        __m128i v = _mm_cvtsi32_si128(word(at));
        v = _mm_insert_epi32(v, word(at + s), 1);
        v = _mm_insert_epi32(v, word(at + 2 * s), 2);
        v = _mm_insert_epi32(v, word(at + 3 * s), 3);
        return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7,
                                                 11, 15));
    };
    const __m128i b0 = four_rows(cb), b1 = four_rows(cb + 4 * s);
    const __m128i b2 = four_rows(cr), b3 = four_rows(cr + 4 * s);
#else
    auto two_rows = [s](const uint8_t* row) {
        return _mm_unpacklo_epi8(Load4(row - 2), Load4(row + s - 2));
    };
    const __m128i b0 = _mm_unpacklo_epi16(two_rows(cb), two_rows(cb + 2 * s));
    const __m128i b1 = _mm_unpacklo_epi16(two_rows(cb + 4 * s), two_rows(cb + 6 * s));
    const __m128i b2 = _mm_unpacklo_epi16(two_rows(cr), two_rows(cr + 2 * s));
    const __m128i b3 = _mm_unpacklo_epi16(two_rows(cr + 4 * s), two_rows(cr + 6 * s));
#endif
    const __m128i c0 = _mm_unpacklo_epi32(b0, b1), c1 = _mm_unpackhi_epi32(b0, b1);
    const __m128i c2 = _mm_unpacklo_epi32(b2, b3), c3 = _mm_unpackhi_epi32(b2, b3);
    Lines l{};
    l.p1 = _mm_unpacklo_epi64(c0, c2);
    l.p0 = _mm_unpackhi_epi64(c0, c2);
    l.q0 = _mm_unpacklo_epi64(c1, c3);
    l.q1 = _mm_unpackhi_epi64(c1, c3);
    if (!FilterChroma(l, t, strong)) return;
    // p0 and q0 back, two bytes per row: Cb's rows from the low pairs, Cr's from the high.
    const __m128i cb_pairs = _mm_unpacklo_epi8(l.p0, l.q0);
    const __m128i cr_pairs = _mm_unpackhi_epi8(l.p0, l.q0);
    auto put = [](uint8_t* at, int pair) {
        const uint16_t v = uint16_t(pair);
        std::memcpy(at - 1, &v, 2);
    };
    put(cb, _mm_extract_epi16(cb_pairs, 0));
    put(cb + s, _mm_extract_epi16(cb_pairs, 1));
    put(cb + 2 * s, _mm_extract_epi16(cb_pairs, 2));
    put(cb + 3 * s, _mm_extract_epi16(cb_pairs, 3));
    put(cb + 4 * s, _mm_extract_epi16(cb_pairs, 4));
    put(cb + 5 * s, _mm_extract_epi16(cb_pairs, 5));
    put(cb + 6 * s, _mm_extract_epi16(cb_pairs, 6));
    put(cb + 7 * s, _mm_extract_epi16(cb_pairs, 7));
    put(cr, _mm_extract_epi16(cr_pairs, 0));
    put(cr + s, _mm_extract_epi16(cr_pairs, 1));
    put(cr + 2 * s, _mm_extract_epi16(cr_pairs, 2));
    put(cr + 3 * s, _mm_extract_epi16(cr_pairs, 3));
    put(cr + 4 * s, _mm_extract_epi16(cr_pairs, 4));
    put(cr + 5 * s, _mm_extract_epi16(cr_pairs, 5));
    put(cr + 6 * s, _mm_extract_epi16(cr_pairs, 6));
    put(cr + 7 * s, _mm_extract_epi16(cr_pairs, 7));
}

[[gnu::always_inline]] inline void ChromaHorizontalEdge(const Strengths& st, uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                                        const int32_t* index) {
    Thresholds t;
    bool strong;
    if (!ChromaSetUp(st, bS, index, &t, &strong)) return;
    const intptr_t s = pitch;
    auto row = [&](intptr_t off) { return _mm_unpacklo_epi64(Load8(cb + off), Load8(cr + off)); };
    Lines l{};
    l.p1 = row(-2 * s);
    l.p0 = row(-s);
    l.q0 = row(0);
    l.q1 = row(s);
    if (!FilterChroma(l, t, strong)) return;
    Store8(cb - s, l.p0);
    Store8High(cr - s, l.p0);
    Store8(cb, l.q0);
    Store8High(cr, l.q0);
}

// Luma and chroma of one edge, the strengths decoded once; pitch is luma's.
[[gnu::always_inline]] inline void VerticalEdgeAllPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr,
                                                         const uint8_t* bS, int32_t pitch,
                                                         const int32_t* index) {
    const Strengths st(bS);
    if (!st.any) return;
    LumaVerticalEdge(st, y, bS, pitch, index);
    ChromaVerticalEdge(st, cb, cr, bS, pitch >> 1, index);
}

[[gnu::always_inline]] inline void HorizontalEdgeAllPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr,
                                                           const uint8_t* bS, int32_t pitch,
                                                           const int32_t* index) {
    const Strengths st(bS);
    if (!st.any) return;
    LumaHorizontalEdge(st, y, bS, pitch, index);
    ChromaHorizontalEdge(st, cb, cr, bS, pitch >> 1, index);
}

}  // namespace
