// The 8-wide chroma kernel for processors with AVX2: the arithmetic of
// ChromaInterp8_Ssse3 (recon/sse2/chroma_interp_sse2.cpp: byte pairs of neighbouring
// samples, one unsigned-by-signed multiply-add per pair row, (sum + 32) >> 6 through a
// rounding multiply by 512) with a Cb row in the low half and the Cr row in the high
// half of one register, so that each multiply-add, sum and rounding serves both planes.
// Only the code of this file is compiled for AVX2.
#include <immintrin.h>

#include <cstdint>

#include "recon/avx2/chroma_interp_avx2.h"
#include "recon/sse2/chroma_copy_sse2.h"
#include "recon/sse2/chroma_interp_sse2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The byte pairs (p[k], p[k + 1]) of 8 output samples of the Cb row at cb (low half) and
// of the Cr row at cr (high half), each from one load of 16 samples: the planes' right
// margins of 16 samples hold them at any clamped position.
inline __m256i Pairs8x2(const uint8_t* cb, const uint8_t* cr) {
    const __m256i order = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,  //
                                           0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(b), c, 1), order);
}

// 8 samples of the Cb row at cb (low half) and of the Cr row at cr (high half).
inline __m256i Samples8x2(const uint8_t* cb, const uint8_t* cr) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(b), c, 1);
}

// Byte weights (lo, hi) repeated over the pairs of a register.
inline __m256i PairWeights(int lo, int hi) {
    return _mm256_set1_epi16(static_cast<int16_t>(lo | (hi << 8)));
}

// (sum + 32) >> 6 for pair sums from 0 to 16320: ((512 sum >> 14) + 1) >> 1.
inline __m256i Round(__m256i sum) { return _mm256_mulhrs_epi16(sum, _mm256_set1_epi16(512)); }

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The 8 samples at p, then the 8 at q, in one register.
inline __m128i Load8x2(const uint8_t* p, const uint8_t* q) {
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(Load8(p)), reinterpret_cast<const __m64*>(q)));
}

// One output row of both planes from its rounded 16-bit lanes (Cb low, Cr high).
template <bool kAverage>
inline void StoreRow(__m256i v, uint8_t* dcb, uint8_t* dcr) {
    const __m256i p = _mm256_packus_epi16(v, v);
    __m128i b = _mm256_castsi256_si128(p), c = _mm256_extracti128_si256(p, 1);
    if constexpr (kAverage) {
        b = _mm_avg_epu8(b, Load8(dcb));
        c = _mm_avg_epu8(c, Load8(dcr));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dcb), b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dcr), c);
}

// Two output rows of both planes: v0 the row at dcb and dcr, v1 the row below.
template <bool kAverage>
inline void StoreRows2(__m256i v0, __m256i v1, uint8_t* dcb, uint8_t* dcr, intptr_t ds) {
    // Low half: Cb of both rows; high half: Cr of both rows.
    const __m256i p = _mm256_packus_epi16(v0, v1);
    __m128i b = _mm256_castsi256_si128(p), c = _mm256_extracti128_si256(p, 1);
    if constexpr (kAverage) {
        b = _mm_avg_epu8(b, Load8x2(dcb, dcb + ds));
        c = _mm_avg_epu8(c, Load8x2(dcr, dcr + ds));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dcb), b);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dcb + ds), _mm_castsi128_ps(b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dcr), c);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dcr + ds), _mm_castsi128_ps(c));
}

// Both fractions non-zero: the four-weight sum of the pairs of a row and of the row
// below. Two rows a turn, so that the pairs of a row serve as "below" and then as "top";
// an odd row first.
template <bool kAverage>
void BothAxes(const uint8_t* cb, const uint8_t* cr, intptr_t s, int xf, int yf, uint8_t* dcb,
              uint8_t* dcr, intptr_t ds, int rows) {
    const __m256i wab = PairWeights((8 - xf) * (8 - yf), xf * (8 - yf));
    const __m256i wcd = PairWeights((8 - xf) * yf, xf * yf);
    __m256i top = Pairs8x2(cb, cr);
    if (rows & 1) {
        const __m256i below = Pairs8x2(cb + s, cr + s);
        StoreRow<kAverage>(Round(_mm256_add_epi16(_mm256_maddubs_epi16(top, wab), _mm256_maddubs_epi16(below, wcd))),
                           dcb, dcr);
        top = below;
        cb += s, cr += s, dcb += ds, dcr += ds;
    }
    for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds) {
        const __m256i mid = Pairs8x2(cb + s, cr + s);
        const __m256i bottom = Pairs8x2(cb + 2 * s, cr + 2 * s);
        const __m256i v0 = Round(_mm256_add_epi16(_mm256_maddubs_epi16(top, wab), _mm256_maddubs_epi16(mid, wcd)));
        const __m256i v1 = Round(_mm256_add_epi16(_mm256_maddubs_epi16(mid, wab), _mm256_maddubs_epi16(bottom, wcd)));
        StoreRows2<kAverage>(v0, v1, dcb, dcr, ds);
        top = bottom;
    }
}

// yFrac zero: each sample with its right neighbour, weights (8 - xFrac) 8 and xFrac 8
// (the four-weight sum's integers with two weights zero).
template <bool kAverage>
void Across(const uint8_t* cb, const uint8_t* cr, intptr_t s, int xf, uint8_t* dcb, uint8_t* dcr,
            intptr_t ds, int rows) {
    const __m256i w = PairWeights((8 - xf) * 8, xf * 8);
    if (rows & 1) {
        StoreRow<kAverage>(Round(_mm256_maddubs_epi16(Pairs8x2(cb, cr), w)), dcb, dcr);
        cb += s, cr += s, dcb += ds, dcr += ds;
    }
    for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds)
        StoreRows2<kAverage>(Round(_mm256_maddubs_epi16(Pairs8x2(cb, cr), w)),
                             Round(_mm256_maddubs_epi16(Pairs8x2(cb + s, cr + s), w)), dcb, dcr, ds);
}

// xFrac zero: each sample with the one below, weights (8 - yFrac) 8 and yFrac 8; each
// source row is loaded once.
template <bool kAverage>
void Down(const uint8_t* cb, const uint8_t* cr, intptr_t s, int yf, uint8_t* dcb, uint8_t* dcr,
          intptr_t ds, int rows) {
    const __m256i w = PairWeights((8 - yf) * 8, yf * 8);
    __m256i top = Samples8x2(cb, cr);
    if (rows & 1) {
        const __m256i below = Samples8x2(cb + s, cr + s);
        StoreRow<kAverage>(Round(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(top, below), w)), dcb, dcr);
        top = below;
        cb += s, cr += s, dcb += ds, dcr += ds;
    }
    for (int r = rows >> 1; r > 0; --r, cb += 2 * s, cr += 2 * s, dcb += 2 * ds, dcr += 2 * ds) {
        const __m256i mid = Samples8x2(cb + s, cr + s);
        const __m256i bottom = Samples8x2(cb + 2 * s, cr + 2 * s);
        StoreRows2<kAverage>(Round(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(top, mid), w)),
                             Round(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(mid, bottom), w)), dcb, dcr,
                             ds);
        top = bottom;
    }
}

// Each kind a kernel of its own: the fraction tests are the caller's (ChromaKind).
template <bool kAverage>
void CopyKind(const uint8_t* cb, const uint8_t* cr, int s, int, int, uint8_t* dcb, uint8_t* dcr, int ds, int rows) {
    CopyRows8<kAverage>(cb, cr, s, dcb, dcr, ds, rows);
}

template <bool kAverage>
void AcrossKind(const uint8_t* cb, const uint8_t* cr, int s, int xFrac, int, uint8_t* dcb, uint8_t* dcr, int ds,
                int rows) {
    Across<kAverage>(cb, cr, s, xFrac & 7, dcb, dcr, ds, rows);
}

template <bool kAverage>
void DownKind(const uint8_t* cb, const uint8_t* cr, int s, int, int yFrac, uint8_t* dcb, uint8_t* dcr, int ds,
              int rows) {
    Down<kAverage>(cb, cr, s, yFrac & 7, dcb, dcr, ds, rows);
}

template <bool kAverage>
void BothKind(const uint8_t* cb, const uint8_t* cr, int s, int xFrac, int yFrac, uint8_t* dcb, uint8_t* dcr,
              int ds, int rows) {
    BothAxes<kAverage>(cb, cr, s, xFrac & 7, yFrac & 7, dcb, dcr, ds, rows);
}

template <bool kAverage>
constexpr ChromaKinds kKinds = {{CopyKind<kAverage>, AcrossKind<kAverage>, DownKind<kAverage>, BothKind<kAverage>}};

}  // namespace

const ChromaKinds ChromaKinds8_Avx2[2] = {kKinds<false>, kKinds<true>};

void ChromaInterp8_Avx2(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac, int yFrac,
                        uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows, int average) {
    ChromaKinds8_Avx2[average != 0].at[ChromaKind(xFrac, yFrac)](src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb,
                                                                 dst_cr, dst_stride, rows);
}

#pragma GCC pop_options
