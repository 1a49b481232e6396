// Bit masks of the strength step, portable forms (suffix _C). Their SSE2 twins, with
// the plain names, are in deblock/sse2/strength_sse2.h and give the same bits for every
// input; the strength step calls the SSE2 forms, the twin test compares both.
#pragma once

#include <cstdint>
#include <cstring>

#include "deblock/motion_strength.h"

// Bit e set for each edge e of bS (the loop_filter layout: 0-3 vertical, 4-7
// horizontal) with a strength above 0 on any segment.
inline uint32_t EdgesWithStrength_C(const uint8_t (*bS)[4]) {
    uint32_t edges = 0;
    for (uint32_t e = 0; e < 8; ++e) {
        uint32_t v;
        std::memcpy(&v, bS[e], 4);
        edges |= uint32_t(v != 0) << e;
    }
    return edges;
}

// Bit k set where the vectors p[k] and q[k] (k = 0..3, two int16 each, x in the low
// half) differ for deblocking (VectorsDiffer).
inline uint32_t VectorsDifferBits_C(const int32_t* p, const int32_t* q, int32_t mvlimit) {
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 4; ++k) bits |= uint32_t(VectorsDiffer(p[k], q[k], mvlimit)) << k;
    return bits;
}

// The vector pairings of two blocks' two lists, p.mv against q.mv: bit 0 list 0 against
// list 0, bit 1 list 1 against list 1, bit 2 p's list 0 against q's list 1, bit 3 p's
// list 1 against q's list 0.
inline uint32_t PairingsDifferBits_C(const int32_t* p_mv, const int32_t* q_mv, int32_t mvlimit) {
    const int32_t p[4] = {p_mv[0], p_mv[1], p_mv[0], p_mv[1]};
    const int32_t q[4] = {q_mv[0], q_mv[1], q_mv[1], q_mv[0]};
    return VectorsDifferBits_C(p, q, mvlimit);
}
