// Chroma eighth-sample interpolation (clause 8.4.2.2.2) in 16-bit lanes. The weighted
// sum of the four samples is formed as (8 - yFrac) H(r) + yFrac H(r + 1) with
// H(r) = (8 - xFrac) A + xFrac B of source row r: the same integer as the clause's
// four-weight sum, at most 16352, so no lane wraps; each row's H is reused for the next
// output row.
//
// ChromaInterp8_Ssse3, chosen at start-up on processors with SSSE3, forms the four-weight
// sum directly: each output sample's A and B (and C and D of the row below) stand side
// by side as a byte pair, and one unsigned-by-signed byte multiply-add per row gives
// wa A + wb B in a 16-bit lane. Every weight is at most 64 and the sum at most 16320,
// so neither the products nor the pair sums saturate: the same integers as above, and
// a rounding multiply takes (sum + 32) >> 6 exactly.
#include "recon/sse2/chroma_interp_sse2.h"

#include <tmmintrin.h>

#include "recon/sse2/chroma_copy_sse2.h"
#include "recon/sse2/sse2_ops.h"

namespace {

using namespace sse2;

struct Weights {
    __m128i wa, wb, wy0, wy1;
    Weights(int xf, int yf)
        : wa(_mm_set1_epi16(static_cast<int16_t>(8 - xf))),
          wb(_mm_set1_epi16(static_cast<int16_t>(xf))),
          wy0(_mm_set1_epi16(static_cast<int16_t>(8 - yf))),
          wy1(_mm_set1_epi16(static_cast<int16_t>(yf))) {}
    // a, b: widened samples A and B of one row.
    __m128i Horizontal(__m128i a, __m128i b) const {
        return _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    }
    __m128i Vertical(__m128i h0, __m128i h1) const {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(h0, wy0), _mm_mullo_epi16(h1, wy1));
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
    }
};

// H of 8 samples of the row at p.
inline __m128i Row8(const Weights& w, const uint8_t* p) {
    return w.Horizontal(WidenLo(Load8(p)), WidenLo(Load8(p + 1)));
}

template <bool kAverage>
void Plane8(const uint8_t* src, intptr_t s, const Weights& w, uint8_t* dst, intptr_t ds, int rows) {
    __m128i h0 = Row8(w, src);
    for (int r = 0; r < rows; ++r, src += s, dst += ds) {
        const __m128i h1 = Row8(w, src + s);
        __m128i v = _mm_packus_epi16(w.Vertical(h0, h1), h1);
        if constexpr (kAverage) v = _mm_avg_epu8(v, Load8(dst));
        Store8(dst, v);
        h0 = h1;
    }
}

template <bool kAverage>
void Copy8(const uint8_t* src, intptr_t s, uint8_t* dst, intptr_t ds, int rows) {
    for (int r = 0; r < rows; ++r, src += s, dst += ds) {
        __m128i v = Load8(src);
        if constexpr (kAverage) v = _mm_avg_epu8(v, Load8(dst));
        Store8(dst, v);
    }
}

template <bool kAverage>
void Interp8(const uint8_t* cb, const uint8_t* cr, int src_stride, int xFrac, int yFrac,
             uint8_t* dcb, uint8_t* dcr, int dst_stride, int rows) {
    const int xf = xFrac & 7, yf = yFrac & 7;
    if ((xf | yf) == 0) {
        Copy8<kAverage>(cb, src_stride, dcb, dst_stride, rows);
        Copy8<kAverage>(cr, src_stride, dcr, dst_stride, rows);
        return;
    }
    const Weights w(xf, yf);
    Plane8<kAverage>(cb, src_stride, w, dcb, dst_stride, rows);
    Plane8<kAverage>(cr, src_stride, w, dcr, dst_stride, rows);
}

// H of W (4 or 2) samples of the row at p and at q side by side: Cb in lanes 0 .. W - 1,
// Cr in lanes W .. 2W - 1.
template <int W>
inline __m128i RowPair(const Weights& w, const uint8_t* p, const uint8_t* q) {
    if constexpr (W == 4) {
        const __m128i a = Load8(p), b = Load8(q);
        return w.Horizontal(WidenLo(_mm_unpacklo_epi32(a, b)),
                            WidenLo(_mm_unpacklo_epi32(_mm_srli_si128(a, 1), _mm_srli_si128(b, 1))));
    } else {
        const __m128i a = Load4(p), b = Load4(q);
        return w.Horizontal(WidenLo(_mm_unpacklo_epi16(a, b)),
                            WidenLo(_mm_unpacklo_epi16(_mm_srli_si128(a, 1), _mm_srli_si128(b, 1))));
    }
}

// The Cb and Cr samples of one row (packed as RowPair has them).
template <int W>
inline void StorePair(uint8_t* cb, uint8_t* cr, __m128i v) {
    if constexpr (W == 4) {
        Store4(cb, v);
        Store4(cr, _mm_srli_si128(v, 4));
    } else {
        const uint32_t both = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        const uint16_t lo = static_cast<uint16_t>(both), hi = static_cast<uint16_t>(both >> 16);
        std::memcpy(cb, &lo, 2);
        std::memcpy(cr, &hi, 2);
    }
}

// The 4- and 2-wide kernels: Cb and Cr side by side in one register per row.
template <int W>
void InterpNarrow(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                  int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows) {
    const intptr_t s = src_stride, ds = dst_stride;
    const int xf = xFrac & 7, yf = yFrac & 7;
    if ((xf | yf) == 0) {
        for (int r = 0; r < rows; ++r) {
            std::memcpy(dst_cb + r * ds, src_cb + r * s, W);
            std::memcpy(dst_cr + r * ds, src_cr + r * s, W);
        }
        return;
    }
    const Weights w(xf, yf);
    __m128i h0 = RowPair<W>(w, src_cb, src_cr);
    for (int r = 0; r < rows; ++r) {
        const __m128i h1 = RowPair<W>(w, src_cb + (r + 1) * s, src_cr + (r + 1) * s);
        StorePair<W>(dst_cb + r * ds, dst_cr + r * ds, _mm_packus_epi16(w.Vertical(h0, h1), h1));
        h0 = h1;
    }
}

// The byte pairs (p[k], p[k + 1]) of 8 output samples of the row at p, from one load of
// 16 samples: the planes' right margins of 16 samples hold them at any clamped position.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i Pairs8(const uint8_t* p) {
    const __m128i order = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
}

// Byte weights (lo, hi) repeated over the pairs of a register.
inline __m128i PairWeights(int lo, int hi) {
    return _mm_set1_epi16(static_cast<int16_t>(lo | (hi << 8)));
}

// The upper 8 bytes of v to p in one store (the shared helper shifts them down first).
inline void StoreHigh8(uint8_t* p, __m128i v) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

// The byte weights of the pairs of a row and of the row below, and the rounding
// multiplier: multiplying by 512 with rounding is (sum + 32) >> 6 for sums from 0 to
// 16320, ((512 sum >> 14) + 1) >> 1 = (floor(sum / 32) + 1) >> 1.
struct PairWeightsSsse3 {
    __m128i wab, wcd, round;
    PairWeightsSsse3(int xf, int yf)
        : wab(PairWeights((8 - xf) * (8 - yf), xf * (8 - yf))),
          wcd(PairWeights((8 - xf) * yf, xf * yf)),
          round(_mm_set1_epi16(512)) {}
};

// One output row of both planes from the weighted pair sums of Cb (sb) and of Cr (sc).
template <bool kAverage>
[[gnu::target("ssse3"), gnu::always_inline]] inline void Finish8Ssse3(__m128i sb, __m128i sc,
                                                                      __m128i round, uint8_t* ob,
                                                                      uint8_t* oc) {
    __m128i v = _mm_packus_epi16(_mm_mulhrs_epi16(sb, round), _mm_mulhrs_epi16(sc, round));
    if constexpr (kAverage) v = _mm_avg_epu8(v, _mm_unpacklo_epi64(Load8(ob), Load8(oc)));
    Store8(ob, v);
    StoreHigh8(oc, v);
}

// One output row of both planes from the pairs of its row (top) and of the row below.
template <bool kAverage>
[[gnu::target("ssse3"), gnu::always_inline]] inline void Row8Ssse3(
    __m128i top_b, __m128i top_c, __m128i below_b, __m128i below_c, const PairWeightsSsse3& w,
    uint8_t* ob, uint8_t* oc) {
    const __m128i sb = _mm_add_epi16(_mm_maddubs_epi16(top_b, w.wab), _mm_maddubs_epi16(below_b, w.wcd));
    const __m128i sc = _mm_add_epi16(_mm_maddubs_epi16(top_c, w.wab), _mm_maddubs_epi16(below_c, w.wcd));
    Finish8Ssse3<kAverage>(sb, sc, w.round, ob, oc);
}

// One output row of both planes from the pairs of a row's samples and their right
// neighbours (yFrac 0).
template <bool kAverage>
[[gnu::target("ssse3"), gnu::always_inline]] inline void RowAcrossSsse3(const uint8_t* cb, const uint8_t* cr,
                                                                        __m128i w, __m128i round,
                                                                        uint8_t* ob, uint8_t* oc) {
    Finish8Ssse3<kAverage>(_mm_maddubs_epi16(Pairs8(cb), w), _mm_maddubs_epi16(Pairs8(cr), w), round, ob, oc);
}

// One output row of both planes from the samples of a row and of the row below
// (xFrac 0).
template <bool kAverage>
[[gnu::target("ssse3"), gnu::always_inline]] inline void RowDownSsse3(__m128i top_b, __m128i top_c,
                                                                      __m128i below_b, __m128i below_c,
                                                                      __m128i w, __m128i round, uint8_t* ob,
                                                                      uint8_t* oc) {
    Finish8Ssse3<kAverage>(_mm_maddubs_epi16(_mm_unpacklo_epi8(top_b, below_b), w),
                           _mm_maddubs_epi16(_mm_unpacklo_epi8(top_c, below_c), w), round, ob, oc);
}

// With one fraction zero two of the four weights are zero: one multiply-add per row on
// the pairs of the two samples that remain, with their weights (8 - f) 8 and f 8, the
// same integers as the four-weight sum. A zero yFrac pairs A with B of one row; a zero
// xFrac pairs A with C below it, so that each source row is loaded once.
template <bool kAverage>
[[gnu::target("ssse3")]] void Interp8OneAxisSsse3(const uint8_t* cb, const uint8_t* cr, intptr_t s,
                                                  int xf, int yf, uint8_t* dcb, uint8_t* dcr,
                                                  intptr_t ds, int rows) {
    const int f = xf | yf;  // the non-zero one
    const __m128i w = PairWeights((8 - f) * 8, f * 8), round = _mm_set1_epi16(512);
    // Two rows a turn, an odd row first.
    if (yf == 0) {
        if (rows & 1) {
            RowAcrossSsse3<kAverage>(cb, cr, w, round, dcb, dcr);
            cb += s, cr += s, dcb += ds, dcr += ds;
        }
        for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds) {
            RowAcrossSsse3<kAverage>(cb, cr, w, round, dcb, dcr);
            RowAcrossSsse3<kAverage>(cb + s, cr + s, w, round, dcb + ds, dcr + ds);
        }
        return;
    }
    // Each source row serves as the lower row and then as the upper one.
    __m128i top_b = Load8(cb), top_c = Load8(cr);
    if (rows & 1) {
        const __m128i below_b = Load8(cb + s), below_c = Load8(cr + s);
        RowDownSsse3<kAverage>(top_b, top_c, below_b, below_c, w, round, dcb, dcr);
        top_b = below_b;
        top_c = below_c;
        cb += s, cr += s, dcb += ds, dcr += ds;
    }
    for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds) {
        const __m128i mid_b = Load8(cb + s), mid_c = Load8(cr + s);
        RowDownSsse3<kAverage>(top_b, top_c, mid_b, mid_c, w, round, dcb, dcr);
        top_b = Load8(cb + 2 * s);
        top_c = Load8(cr + 2 * s);
        RowDownSsse3<kAverage>(mid_b, mid_c, top_b, top_c, w, round, dcb + ds, dcr + ds);
    }
}

// Cb and Cr in one pass over the rows, both planes' samples of a row in one register
// (Cb in the low half): one pack, one average and two half stores per row.
template <bool kAverage>
[[gnu::target("ssse3")]] void Interp8Ssse3(const uint8_t* cb, const uint8_t* cr, int src_stride,
                                           int xFrac, int yFrac, uint8_t* dcb, uint8_t* dcr,
                                           int dst_stride, int rows) {
    const intptr_t s = src_stride, ds = dst_stride;
    const int xf = xFrac & 7, yf = yFrac & 7;
    if ((xf | yf) == 0) {
        CopyRows8<kAverage>(cb, cr, s, dcb, dcr, ds, rows);
        return;
    }
    if (xf == 0 || yf == 0) {
        Interp8OneAxisSsse3<kAverage>(cb, cr, s, xf, yf, dcb, dcr, ds, rows);
        return;
    }
    const PairWeightsSsse3 w(xf, yf);
    // Two rows a turn, so that the pairs of a row serve as "below" and then as "top"
    // without being moved between registers; an odd row first.
    __m128i top_b = Pairs8(cb), top_c = Pairs8(cr);
    if (rows & 1) {
        const __m128i below_b = Pairs8(cb + s), below_c = Pairs8(cr + s);
        Row8Ssse3<kAverage>(top_b, top_c, below_b, below_c, w, dcb, dcr);
        top_b = below_b;
        top_c = below_c;
        cb += s, cr += s, dcb += ds, dcr += ds;
    }
    for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds) {
        const __m128i mid_b = Pairs8(cb + s), mid_c = Pairs8(cr + s);
        Row8Ssse3<kAverage>(top_b, top_c, mid_b, mid_c, w, dcb, dcr);
        top_b = Pairs8(cb + 2 * s);
        top_c = Pairs8(cr + 2 * s);
        Row8Ssse3<kAverage>(mid_b, mid_c, top_b, top_c, w, dcb + ds, dcr + ds);
    }
}

// The pairs of 4 output samples of Cb (low half) and of Cr (high half) of one row:
// 8 samples of each plane loaded, as the SSE2 form reads.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i Pairs4x2(const uint8_t* cb, const uint8_t* cr) {
    const __m128i order = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 8, 9, 9, 10, 10, 11, 11, 12);
    return _mm_shuffle_epi8(_mm_unpacklo_epi64(Load8(cb), Load8(cr)), order);
}

// One output row of both planes from the pairs of its row (top) and of the row below.
[[gnu::target("ssse3"), gnu::always_inline]] inline void Row4Ssse3(__m128i top, __m128i below,
                                                                   const PairWeightsSsse3& w, uint8_t* ob,
                                                                   uint8_t* oc) {
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(top, w.wab), _mm_maddubs_epi16(below, w.wcd));
    const __m128i v = _mm_mulhrs_epi16(sum, w.round);
    StorePair<4>(ob, oc, _mm_packus_epi16(v, v));
}

// The 4-wide kernel with Cb and Cr side by side in one register of pairs per row: one
// four-weight multiply-add sum per plane row as in Interp8Ssse3, two rows a turn, an odd
// row first.
[[gnu::target("ssse3")]] void Interp4Ssse3(const uint8_t* cb, const uint8_t* cr, int src_stride, int xFrac,
                                           int yFrac, uint8_t* dcb, uint8_t* dcr, int dst_stride, int rows) {
    const intptr_t s = src_stride, ds = dst_stride;
    const int xf = xFrac & 7, yf = yFrac & 7;
    if ((xf | yf) == 0) {
        for (int r = 0; r < rows; ++r, cb += s, cr += s, dcb += ds, dcr += ds) {
            std::memcpy(dcb, cb, 4);
            std::memcpy(dcr, cr, 4);
        }
        return;
    }
    const PairWeightsSsse3 w(xf, yf);
    __m128i top = Pairs4x2(cb, cr);
    if (rows & 1) {
        const __m128i below = Pairs4x2(cb + s, cr + s);
        Row4Ssse3(top, below, w, dcb, dcr);
        top = below;
        cb += s, cr += s, dcb += ds, dcr += ds;
    }
    for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds) {
        const __m128i mid = Pairs4x2(cb + s, cr + s);
        Row4Ssse3(top, mid, w, dcb, dcr);
        top = Pairs4x2(cb + 2 * s, cr + 2 * s);
        Row4Ssse3(mid, top, w, dcb + ds, dcr + ds);
    }
}

}  // namespace

const ChromaKinds ChromaKinds8[2] = {EveryKind(Interp8<false>), EveryKind(Interp8<true>)};
const ChromaKinds ChromaKinds8_Ssse3[2] = {EveryKind(Interp8Ssse3<false>), EveryKind(Interp8Ssse3<true>)};

[[gnu::target("ssse3")]] void ChromaInterp8_Ssse3(const uint8_t* src_cb, const uint8_t* src_cr,
                                                  int src_stride, int xFrac, int yFrac,
                                                  uint8_t* dst_cb, uint8_t* dst_cr,
                                                  int dst_stride, int rows, int average) {
    if (average)
        Interp8Ssse3<true>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
    else
        Interp8Ssse3<false>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
}

void ChromaInterp8(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                   int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows,
                   int average) {
    if (average)
        Interp8<true>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
    else
        Interp8<false>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
}

void ChromaInterp4(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                   int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows) {
    InterpNarrow<4>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
}

void ChromaInterp2(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                   int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows) {
    InterpNarrow<2>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
}

[[gnu::target("ssse3")]] void ChromaInterp4_Ssse3(const uint8_t* src_cb, const uint8_t* src_cr,
                                                  int src_stride, int xFrac, int yFrac,
                                                  uint8_t* dst_cb, uint8_t* dst_cr,
                                                  int dst_stride, int rows) {
    Interp4Ssse3(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride, rows);
}
