// Motion-vector prediction of both roads' macroblock layers (clause 8.4.1.3 and the
// P_Skip motion of 8.4.1.1), from one list's neighbour caches (layout in
// mb/neighbour_cache.h): reference indices, kRefUnused or kRefUnavailable, and (x, y)
// vectors in quarter samples. A neighbour whose reference index is negative counts as
// the vector (0, 0). Loaders that store (0, 0) for such neighbours call the predictors
// with kStale false; loaders that leave their vectors as they were call them with
// kStale true, and the predictors then read those vectors as (0, 0) themselves.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mb/neighbour_cache.h"

[[gnu::always_inline]] inline int16_t Median3(int16_t a, int16_t b, int16_t c) {
    const int16_t lo = a < b ? a : b, hi = a < b ? b : a;
    return c < lo ? lo : (c > hi ? hi : c);
}

// The median of three (x, y) words, each half on its own (signed 16-bit halves).
[[gnu::always_inline]] inline uint32_t Median3WordsC(uint32_t a, uint32_t b, uint32_t c) {
    const uint16_t x = uint16_t(Median3(int16_t(a), int16_t(b), int16_t(c)));
    const uint16_t y = uint16_t(Median3(int16_t(a >> 16), int16_t(b >> 16), int16_t(c >> 16)));
    return uint32_t(x) | uint32_t(y) << 16;
}

#if defined(__SSE2__)
// The same with both halves in the lanes of one register: four instructions.
[[gnu::always_inline]] inline uint32_t Median3WordsSse2(uint32_t a, uint32_t b, uint32_t c) {
    const __m128i va = _mm_cvtsi32_si128(int(a)), vb = _mm_cvtsi32_si128(int(b)), vc = _mm_cvtsi32_si128(int(c));
    const __m128i lo = _mm_min_epi16(va, vb), hi = _mm_max_epi16(va, vb);
    return uint32_t(_mm_cvtsi128_si32(_mm_max_epi16(lo, _mm_min_epi16(hi, vc))));
}
#endif

[[gnu::always_inline]] inline uint32_t Median3Words(uint32_t a, uint32_t b, uint32_t c) {
#if defined(__SSE2__)
    return Median3WordsSse2(a, b, c);
#else
    return Median3WordsC(a, b, c);
#endif
}

// v = w when k == n, as a conditional move: the compiler would rebuild the jumps a
// plain select is meant to replace.
[[gnu::always_inline]] inline void CopyWhen(int k, int n, uint32_t& v, uint32_t w) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("cmpl %[n], %[k]\n\t"
        "cmovel %[w], %[v]"
        : [v] "+r"(v)
        : [k] "r"(k), [n] "ri"(n), [w] "r"(w)
        : "cc");
#else
    v = k == n ? w : v;
#endif
}

// The predictor from neighbours a, b, c (cache entries; D already in place of a missing
// C) for reference ref: the one neighbour that alone holds ref, else the median, in
// which a neighbour without a reference counts as (0, 0). The two cases that leave one
// or two neighbours without a reference (median with zeros) need no rule of their own,
// and neither does the lone neighbour: with a second input replaced by its vector, the
// median is that vector. Which rule applies is close to a coin toss for a branch
// predictor, so the replacements are conditional moves.
template <bool kStale>
[[gnu::always_inline]] inline void PredictFromNeighbours(const int8_t* refs, const int16_t (*mvs)[2],
                                                         int32_t ref, int a, int b, int c, int16_t* mv) {
    const int match = int(refs[a] == ref) | int(refs[b] == ref) << 1 | int(refs[c] == ref) << 2;
    uint32_t x, y, z;  // (x, y) words of a, b, c
    std::memcpy(&x, mvs[a], 4);
    std::memcpy(&y, mvs[b], 4);
    std::memcpy(&z, mvs[c], 4);
    if constexpr (kStale) {
        x &= 0u - uint32_t(refs[a] >= 0);
        y &= 0u - uint32_t(refs[b] >= 0);
        z &= 0u - uint32_t(refs[c] >= 0);
    }
    CopyWhen(match, 1, y, x);
    CopyWhen(match, 2, x, y);
    CopyWhen(match, 4, x, z);
    const uint32_t m = Median3Words(x, y, z);
    mv[0] = int16_t(m), mv[1] = int16_t(m >> 16);
}

// Entry of neighbour C of the partition at entry p, width 4x4 columns, whose first
// block is block: D when C is not available (the left-column blocks 0, 2, 8, 10 find
// theirs in column 2).
[[gnu::always_inline]] inline int NeighbourCEntry(const int8_t* refs, int p, int block, int width) {
    const int c = p - 8 + width;
    if (refs[c] != kRefUnavailable) return c;
    return (block & 5) == 0 ? p - 10 : p - 9;
}

// The median predictor of the partition whose first block (decoding order) is block.
template <bool kStale>
[[gnu::always_inline]] inline void PredictMvMedian(const int8_t* refs, const int16_t (*mvs)[2], int32_t ref, int block,
                                                   int width, int16_t* mv) {
    const int p = BlockCachePos[block];
    const int a = p - 1, b = p - 8;
    const int c = NeighbourCEntry(refs, p, block, width);
    if (refs[b] == kRefUnavailable && refs[c] == kRefUnavailable) {
        const bool valid = !kStale || refs[a] >= 0;
        mv[0] = valid ? mvs[a][0] : int16_t(0);
        mv[1] = valid ? mvs[a][1] : int16_t(0);
        return;
    }
    PredictFromNeighbours<kStale>(refs, mvs, ref, a, b, c, mv);
}

// 16x8 partitions (block 0 upper, 8 lower): B, or A, when it shares the reference.
template <bool kStale>
[[gnu::always_inline]] inline void PredictMv16x8(const int8_t* refs, const int16_t (*mvs)[2], int32_t ref, int block,
                                                 int16_t* mv) {
    const int p = BlockCachePos[block];
    const int n = block == 0 ? p - 8 : p - 1;
    if (refs[n] == ref) {
        mv[0] = mvs[n][0], mv[1] = mvs[n][1];
        return;
    }
    PredictMvMedian<kStale>(refs, mvs, ref, block, 4, mv);
}

// 8x16 partitions (block 0 left, 4 right): A, or C (D when C is missing).
template <bool kStale>
[[gnu::always_inline]] inline void PredictMv8x16(const int8_t* refs, const int16_t (*mvs)[2], int32_t ref, int block,
                                                 int16_t* mv) {
    const int p = BlockCachePos[block];
    const int n = block == 0 ? p - 1 : NeighbourCEntry(refs, p, block, 2);
    if (refs[n] == ref) {
        mv[0] = mvs[n][0], mv[1] = mvs[n][1];
        return;
    }
    PredictMvMedian<kStale>(refs, mvs, ref, block, 2, mv);
}

// The P_Skip vector from the list-0 caches of a whole-macroblock load (A 11, B 4, C 8,
// D 3): (0, 0) without A or B, or when A or B is still with reference 0.
template <bool kStale>
[[gnu::always_inline]] inline void PredictPSkipMv(const int8_t* refs, const int16_t (*mvs)[2], int16_t* mv) {
    const int8_t ra = refs[kCacheA], rb = refs[kCacheB];
    const bool a_still = ra == 0 && mvs[kCacheA][0] == 0 && mvs[kCacheA][1] == 0;
    const bool b_still = rb == 0 && mvs[kCacheB][0] == 0 && mvs[kCacheB][1] == 0;
    if (ra == kRefUnavailable || rb == kRefUnavailable || a_still || b_still) {
        mv[0] = 0, mv[1] = 0;
        return;
    }
    const int c = refs[kCacheC] == kRefUnavailable ? kCacheD : kCacheC;
    PredictFromNeighbours<kStale>(refs, mvs, 0, kCacheA, kCacheB, c, mv);
}
