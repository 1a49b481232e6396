// Intra sample-availability masks of a macroblock, shared by both roads: four 16-bit
// masks, bit 15 - b for luma 4x4 block b in decoding order (block 0 in bit 15), a set
// bit meaning that the samples on that side of the block may be used for intra
// prediction. Both roads keep the masks in this order; a writer of another order maps
// with the enum.
#pragma once

#include <cstdint>

// Indexes of the four masks.
enum IntraAvailMask : int {
    kAvailTopLeft = 0,   // the sample above-left of the block
    kAvailTop = 1,       // the row above the block
    kAvailTopRight = 2,  // the samples above-right of the block
    kAvailLeft = 3,      // the column left of the block
};
