// Arithmetic of one line of samples across an edge (clauses 8.7.2.3 and 8.7.2.4),
// shared by the whole-edge and the mixed-edge routines. `q` points at q0, `s` is the
// byte distance from one sample to the next across the edge (1 for a vertical edge,
// the pitch for a horizontal one). Every sample is read before the line is written.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "deblock/edge_indices.h"

inline uint8_t DeblockClip1(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The three differences every filtered line must keep below alpha and beta.
inline bool EdgeLineActive(int32_t p1, int32_t p0, int32_t q0, int32_t q1, int32_t alpha,
                           int32_t beta) {
    return std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
}

// bS below 4, luma: p0/q0 move by up to tC, p1/q1 by up to tC0 where the side is smooth.
inline void FilterLumaLineNormal(uint8_t* q, intptr_t s, int32_t alpha, int32_t beta,
                                 int32_t tc0) {
    const int32_t p0 = q[-s], p1 = q[-2 * s], p2 = q[-3 * s];
    const int32_t q0 = q[0], q1 = q[s], q2 = q[2 * s];
    if (!EdgeLineActive(p1, p0, q0, q1, alpha, beta)) return;
    const bool ap = std::abs(p2 - p0) < beta;
    const bool aq = std::abs(q2 - q0) < beta;
    const int32_t tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0);
    const int32_t delta = DeblockClip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
    const int32_t avg = (p0 + q0 + 1) >> 1;
    // p1' and q1' stay between their old value and a mean of samples: no clipping needed.
    if (ap) q[-2 * s] = uint8_t(p1 + DeblockClip3(-tc0, tc0, (p2 + avg - 2 * p1) >> 1));
    if (aq) q[s] = uint8_t(q1 + DeblockClip3(-tc0, tc0, (q2 + avg - 2 * q1) >> 1));
    q[-s] = DeblockClip1(p0 + delta);
    q[0] = DeblockClip1(q0 - delta);
}

// bS 4, luma: the three-sample smoothing on a side that is smooth and close to the
// other side, else the two-tap form for p0 or q0 alone.
inline void FilterLumaLineStrong(uint8_t* q, intptr_t s, int32_t alpha, int32_t beta) {
    const int32_t p0 = q[-s], p1 = q[-2 * s], p2 = q[-3 * s], p3 = q[-4 * s];
    const int32_t q0 = q[0], q1 = q[s], q2 = q[2 * s], q3 = q[3 * s];
    if (!EdgeLineActive(p1, p0, q0, q1, alpha, beta)) return;
    const bool close = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (close && std::abs(p2 - p0) < beta) {
        q[-s] = uint8_t((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        q[-2 * s] = uint8_t((p2 + p1 + p0 + q0 + 2) >> 2);
        q[-3 * s] = uint8_t((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        q[-s] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (close && std::abs(q2 - q0) < beta) {
        q[0] = uint8_t((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        q[s] = uint8_t((p0 + q0 + q1 + q2 + 2) >> 2);
        q[2 * s] = uint8_t((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        q[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// bS below 4, chroma: p0 and q0 only, tC = tC0 + 1.
inline void FilterChromaLineNormal(uint8_t* q, intptr_t s, int32_t alpha, int32_t beta,
                                   int32_t tc0) {
    const int32_t p0 = q[-s], p1 = q[-2 * s];
    const int32_t q0 = q[0], q1 = q[s];
    if (!EdgeLineActive(p1, p0, q0, q1, alpha, beta)) return;
    const int32_t tc = tc0 + 1;
    const int32_t delta = DeblockClip3(-tc, tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3);
    q[-s] = DeblockClip1(p0 + delta);
    q[0] = DeblockClip1(q0 - delta);
}

// bS 4, chroma: the two-tap form on both sides.
inline void FilterChromaLineStrong(uint8_t* q, intptr_t s, int32_t alpha, int32_t beta) {
    const int32_t p0 = q[-s], p1 = q[-2 * s];
    const int32_t q0 = q[0], q1 = q[s];
    if (!EdgeLineActive(p1, p0, q0, q1, alpha, beta)) return;
    q[-s] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
}

// The line filters of one plane kind, for code shared by luma and chroma edges.
template <bool kChroma>
inline void FilterLineNormal(uint8_t* q, intptr_t s, int32_t alpha, int32_t beta, int32_t tc0) {
    if constexpr (kChroma)
        FilterChromaLineNormal(q, s, alpha, beta, tc0);
    else
        FilterLumaLineNormal(q, s, alpha, beta, tc0);
}

template <bool kChroma>
inline void FilterLineStrong(uint8_t* q, intptr_t s, int32_t alpha, int32_t beta) {
    if constexpr (kChroma)
        FilterChromaLineStrong(q, s, alpha, beta);
    else
        FilterLumaLineStrong(q, s, alpha, beta);
}
