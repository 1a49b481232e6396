// SSE2 forms of the strength step's bit masks (portable twins with the suffix _C in
// deblock/strength_bits.h: the same bits for every input). Inline: they run once or a
// few times per macroblock edge.
#pragma once

#if !defined(__SSE2__)
#error "the vectorised kernels need SSE2 (-msse2 on 32-bit x86)"
#endif

#include <emmintrin.h>

#include <cstdint>

inline uint32_t EdgesWithStrength(const uint8_t (*bS)[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bS[0]));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bS[4]));
    const uint32_t zero_v = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))));
    const uint32_t zero_h = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(h, zero))));
    return ~(zero_v | zero_h << 4) & 0xFFu;
}

// The limits of VectorsDiffer in each 32-bit lane: 3 for x, mvlimit - 1 for y.
inline __m128i VectorLimits(int32_t mvlimit) {
    return _mm_set1_epi32(int32_t(uint32_t(mvlimit - 1) << 16 | 3u));
}

// Lanes (bit k for 32-bit lane k) whose vectors p and q differ beyond `limit`
// (VectorLimits). Saturating differences keep every comparison of two int16 components
// exact: a true difference of 32768 or more saturates to at least 32767, still beyond
// any limit.
inline uint32_t VectorsDifferBits(__m128i p, __m128i q, __m128i limit) {
    const __m128i d = _mm_subs_epi16(p, q);
    const __m128i a = _mm_max_epi16(d, _mm_subs_epi16(_mm_setzero_si128(), d));
    const __m128i same = _mm_cmpeq_epi32(_mm_cmpgt_epi16(a, limit), _mm_setzero_si128());
    return ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(same))) & 15u;
}

inline uint32_t VectorsDifferBits(const int32_t* p, const int32_t* q, int32_t mvlimit) {
    return VectorsDifferBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                             VectorLimits(mvlimit));
}

inline uint32_t PairingsDifferBits(const int32_t* p_mv, const int32_t* q_mv, int32_t mvlimit) {
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p_mv));
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q_mv));
    return VectorsDifferBits(_mm_unpacklo_epi64(p, p), _mm_shuffle_epi32(q, _MM_SHUFFLE(0, 1, 1, 0)),
                             VectorLimits(mvlimit));
}
