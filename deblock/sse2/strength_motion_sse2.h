// SSE2 form of the motion part of an edge's strengths (the portable twin MotionBits_C
// is in deblock/strength_motion.h: the same bits for every input).
#pragma once

#if !defined(__SSE2__)
#error "the vectorised kernels need SSE2 (-msse2 on 32-bit x86)"
#endif

#include <emmintrin.h>

#include <cstdint>

#include "deblock/sse2/strength_sse2.h"
#include "deblock/strength_motion.h"

// The same bits as MotionBits_C (deblock/strength_motion.h): the vectors of all four segments compared at once,
// the references per pair of segments (they share their 8x8 blocks). The vectors are
// compared as the rows hold them; a list that two paired blocks both leave unused drops
// out of the pair's result by its references instead.
template <bool kVertical, int kLists>
[[gnu::always_inline]] inline uint32_t MotionBits(const StrengthMotion<kLists>& m, uint32_t edge,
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
    auto used = [](int64_t r, uint32_t bits) { return bits & (0u - uint32_t(r != kNoReference)); };
    // Without branches: which references agree follows no pattern.
    auto all_if = [](bool v) { return 0u - uint32_t(v); };
    const uint32_t d00 = VectorsDifferBits(vp[0], vq[0], limit);
    if constexpr (kLists == 1) {
        uint32_t bits = 0;
        for (int j = 0; j < 2; ++j) {
            const uint32_t pm = 3u << (2 * j);
            const int64_t p0 = ref(0, p8, j);
            bits |= (used(p0, d00) | all_if(p0 != ref(0, q8, j))) & pm;
        }
        return bits;
    } else {
        const uint32_t d11 = VectorsDifferBits(vp[1], vq[1], limit);
        const uint32_t d01 = VectorsDifferBits(vp[0], vq[1], limit);
        const uint32_t d10 = VectorsDifferBits(vp[1], vq[0], limit);
        uint32_t bits = 0;
        for (int j = 0; j < 2; ++j) {
            const uint32_t pm = 3u << (2 * j);
            const int64_t p0 = ref(0, p8, j), p1 = ref(1, p8, j);
            const int64_t q0 = ref(0, q8, j), q1 = ref(1, q8, j);
            // A pairing that matches the pictures must also match the vectors; with one
            // picture in both lists of both blocks both pairings match it, and either may
            // match the vectors; with no pairing matching the pictures, 1.
            const uint32_t straight = used(p0, d00) | used(p1, d11);
            const uint32_t crossed = used(p0, d01) | used(p1, d10);
            bits |= (straight | ~all_if((p0 == q0) & (p1 == q1))) &
                    (crossed | ~all_if((p0 == q1) & (p1 == q0))) & pm;
        }
        return bits;
    }
}
