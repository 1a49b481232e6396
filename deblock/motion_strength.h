// The motion part of a boundary strength (clause 8.7.2.1, bS 1 or 0) between two 4x4
// luma blocks p and q, read from the picture's motion rows; shared by the strengths of
// all picture structures.
//
// Reference pictures are compared by identity (PictureRecord::id_key, stored per 8x8
// block), never by reference index: one picture may stand in a list more than once
// (weighted prediction), and equal indices of different slices may name different
// pictures. A list a block does not use counts as no picture and a zero vector, whatever
// the rows hold for it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "deblock/sse2/strength_sse2.h"
#include "dpb/picture_record.h"

// A list's reference of one block: its id_key, or kNoReference when unused.
constexpr int64_t kNoReference = INT64_MIN;

struct BlockMotion {
    int64_t ref[2];
    int32_t mv[2];  // (x, y) packed as two int16, x in the low half
};

// Motion of the 4x4 block in 4x4 row row4 and column col4 of pic (rows of the picture's
// own motion tables); list 1 only when two_lists.
inline BlockMotion ReadBlockMotion(const PictureRecord* pic, uint32_t row4, uint32_t col4,
                                   bool two_lists) {
    BlockMotion m;
    for (int l = 0; l < 2; ++l) {
        if (l == 1 && !two_lists) {
            m.ref[1] = kNoReference;
            m.mv[1] = 0;
            break;
        }
        const int8_t idx = pic->ref_idx_rows[l][row4 >> 1][col4 >> 1];
        if (idx >= 0) {
            m.ref[l] = pic->ref_pic_id_rows[l][row4 >> 1][col4 >> 1];
            m.mv[l] = pic->mv_rows[l][row4][col4];
        } else {
            m.ref[l] = kNoReference;
            m.mv[l] = 0;
        }
    }
    return m;
}

// Two vectors differ for deblocking: 4 or more quarter samples horizontally, mvlimit or
// more vertically (4 in frame units, 2 for field vectors).
inline bool VectorsDiffer(int32_t a, int32_t b, int32_t mvlimit) {
    const int32_t ax = int16_t(uint32_t(a) & 0xFFFF), ay = int16_t(uint32_t(a) >> 16);
    const int32_t bx = int16_t(uint32_t(b) & 0xFFFF), by = int16_t(uint32_t(b) >> 16);
    // Both tests always: one branch-free result.
    return (std::abs(ax - bx) >= 4) | (std::abs(ay - by) >= mvlimit);
}

// bS 1 when the blocks use different reference pictures or a different number of
// vectors, or when the vectors paired by the picture they refer to differ; else 0.
// Without branches: a straight pairing (list 0 with list 0, 1 with 1) or a crossed one
// that matches the pictures must also match the vectors; when one picture stands in
// both lists of both blocks, both pairings match it and either may match the vectors.
[[gnu::always_inline]] inline uint8_t MotionStrength(const BlockMotion& p, const BlockMotion& q,
                                                     int32_t mvlimit) {
    const uint32_t d = PairingsDifferBits(p.mv, q.mv, mvlimit);
    const uint32_t straight = uint32_t(p.ref[0] == q.ref[0]) & uint32_t(p.ref[1] == q.ref[1]);
    const uint32_t crossed = uint32_t(p.ref[0] == q.ref[1]) & uint32_t(p.ref[1] == q.ref[0]);
    return uint8_t((uint32_t((d & 3u) != 0) | (straight ^ 1u)) &
                   (uint32_t((d & 12u) != 0) | (crossed ^ 1u)));
}

// Coefficient bit of luma 4x4 block (column x, row y) in a macroblock's coded_4x4_mask.
inline uint32_t CodedBit(uint32_t mask, uint32_t x, uint32_t y) { return (mask >> (4 * y + x)) & 1; }
