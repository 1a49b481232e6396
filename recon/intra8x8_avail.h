// What an Intra_8x8 predictor reads of its neighbours' availability, and where its
// corner sample lies; shared by the portable and the vectorised predictors.
#pragma once

#include <cstdint>

#include "recon/intra_pred.h"

struct Avail8 {
    bool top_left, top, top_right, left;
};

// The masks' bits of block blk = 4 * luma8x8BlkIdx; the top-right availability of an
// 8x8 block is that of its top-right 4x4 block.
inline Avail8 ReadAvail8(const uint32_t* avail, int blk) {
    return {IntraAvailable(avail[kAvailTopLeft], blk), IntraAvailable(avail[kAvailTop], blk),
            IntraAvailable(avail[kAvailTopRight], blk + 1), IntraAvailable(avail[kAvailLeft], blk)};
}

// p[-1, -1]: the sample before the top row for blocks 1 and 3, the one above the left
// column (the saved corner) for blocks on the macroblock's left edge.
inline int Corner8(const uint8_t* top, const uint8_t* left, intptr_t left_stride, int blk) {
    // The address is chosen, then one load: a select instead of a branch on the block.
    const uint8_t* corner = (blk & 4) ? top - 1 : left - left_stride;
    return *corner;
}
