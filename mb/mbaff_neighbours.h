// Neighbours of a macroblock of an MBAFF frame (clause 6.4.12.2, Table 6-4), shared by
// both roads: which macroblock of the neighbouring pairs each neighbour entry of the
// 8-wide caches comes from, and from which 4x4 row. Each road reads the pairs' slice
// membership and field flags from its own records and loads its caches from the result.
//
// Addresses: pair p holds macroblocks 2p (top) and 2p + 1 (bottom); with W =
// PicWidthInMbs macroblock a lies at column (a / 2) mod W and at frame macroblock row
// 2 ((a / 2) div W) + (a & 1).
#pragma once

#include <cstdint>

// Neighbouring pairs of the current pair that belong to the current slice.
struct MbaffPairs {
    bool left, top, top_left, top_right;
};

// The field flags of the current pair and of its neighbouring pairs (those of pairs that
// are not available are not read).
struct MbaffPairFields {
    bool current, left, top, top_left, top_right;
};

inline int32_t MbaffMbX(uint32_t addr, uint32_t width) { return int32_t((addr >> 1) % width); }
inline int32_t MbaffMbY(uint32_t addr, uint32_t width) { return int32_t(2 * ((addr >> 1) / width) + (addr & 1)); }

// Left-neighbour cases by the current flag f, the left pair's flag g and the bottom flag.
enum MbaffLeftCase : int32_t {
    kLeftSame = 0,                // g = f
    kLeftFrameOfField = 1,        // f = 1, g = 0
    kLeftFieldOfFrameTop = 2,     // f = 0, g = 1, top macroblock
    kLeftFieldOfFrameBottom = 3,  // f = 0, g = 1, bottom macroblock
};

// The rows of the left entries per left case: `lane` the 4x4 rows of entries 11, 19
// (from A-upper) and 27, 35 (from A-lower); `col2_row` the rows of column 2's entries 10,
// 18, 26 (the above-left neighbours of the left column's rows 1 to 3); `chroma_row` the
// chroma 4x4 rows (0 upper, 1 lower) of the left Cb and Cr entries: Cb and Cr from
// A-upper, then Cb and Cr from A-lower.
struct MbaffLeftRows {
    uint8_t lane[4];
    uint8_t col2_row[3];
    uint8_t chroma_row[4];
};
extern const MbaffLeftRows MbaffLeftRowMap[4];

struct MbaffNeighbourCases {
    int32_t field;   // the current pair's flag
    int32_t bottom;  // the bottom macroblock of its pair
    int32_t mb_x, mb_y;
    // Macroblock addresses, -1 when not available; D's 4x4 row (B and C take row 3).
    int32_t b, c, d;
    int32_t d_row;
    // Left neighbours of the upper and the lower half (A-upper, A-lower); -1 without the
    // left pair. Column 2's entries 10 and 18 come from col2_src[0], 26 from col2_src[1].
    int32_t a1, a2;
    int32_t col2_src[2];
    int32_t left_field;
    int32_t left_case;
    const MbaffLeftRows* rows;
};

// The neighbours of macroblock addr in a frame W pairs wide.
void FindMbaffNeighbourCases(uint32_t addr, uint32_t width, const MbaffPairs& pairs, const MbaffPairFields& fields,
                             MbaffNeighbourCases* n);

// Intra sample-availability masks (mb/intra_avail.h order) of an intra macroblock of an
// MBAFF frame, from whether B, C, D, A-upper, A-lower and the left pair's bottom
// macroblock serve intra prediction (available and, with constrained_intra_pred_flag,
// intra).
void MbaffIntraAvailMasks(const MbaffNeighbourCases& n, bool b, bool c, bool d, bool a1, bool a2,
                          bool left_bottom, uint32_t masks[4]);
