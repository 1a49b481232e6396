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

// The masks of a macroblock of a frame or field picture (not MBAFF) whose neighbours A
// (left), B (above), C (above-right) and D (above-left) serve intra prediction or not:
// a neighbour serves when it is available and, with constrained_intra_pred_flag, intra.
// Blocks 3, 7, 11, 13 and 15 never have above-right samples (decoded later, or right
// of the macroblock); B takes the top row of blocks 0, 1, 4, 5 and the above-left and
// above-right samples it holds, A the left column of blocks 0, 2, 8, 10 and the
// above-left of 2, 8, 10, D the above-left of block 0, C the above-right of block 5.
inline void FrameIntraAvailMasks(bool a, bool b, bool c, bool d, uint32_t masks[4]) {
    uint32_t top_left = 0xFFFF, top = 0xFFFF, top_right = 0xEEEA, left = 0xFFFF;
    if (!b) {
        top_left = 0xB3FF;
        top = 0x33FF;
        top_right = 0x26EA;
    }
    if (!a) {
        top_left &= 0xDF5F;
        left &= 0x5F5F;
    }
    if (!d) top_left &= 0x7FFF;
    if (!c) top_right &= 0xFBFF;
    masks[kAvailTopLeft] = top_left;
    masks[kAvailTop] = top;
    masks[kAvailTopRight] = top_right;
    masks[kAvailLeft] = left;
}
