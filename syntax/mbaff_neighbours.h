// Neighbours of a macroblock of an MBAFF frame (clause 6.4.12.2): the pairs around the
// current pair that lie in the current slice, and for every neighbour entry of the caches
// the macroblock of those pairs and the 4x4 row it comes from. Shared by the neighbour
// loading of both MBAFF syntax readers; the entropy-specific caches (non-zero counts,
// coded-block flags, mvd) are loaded by the readers from the same description.
//
// Addresses: pair p holds macroblocks 2p (top) and 2p + 1 (bottom); with W =
// PicWidthInMbs the macroblock a lies at column (a / 2) mod W and at frame macroblock row
// 2 ((a / 2) div W) + (a & 1), where its records and motion rows are.
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct MbCache;

// Neighbouring pairs of the current pair that belong to the current slice.
struct MbaffPairs {
    bool left, top, top_left, top_right;
};

// Slice-map index of the pair of macroblock addr (one entry per pair, stride W + 1).
uint32_t MbaffMapIndex(const DecoderThreadContext* ctx, uint32_t addr);
MbaffPairs MbaffPairAvailability(const DecoderThreadContext* ctx, uint32_t addr);
// mb_field_decoding_flag of a pair that carries none (clause 7.4.4): the left pair's, else
// the top pair's, else 0.
int32_t InferMbaffFieldFlag(const DecoderThreadContext* ctx, uint32_t addr, const MbaffPairs& pairs);

inline int32_t MbaffMbX(uint32_t addr, uint32_t width) { return int32_t((addr >> 1) % width); }
inline int32_t MbaffMbY(uint32_t addr, uint32_t width) {
    return int32_t(2 * ((addr >> 1) / width) + (addr & 1));
}

// Left-neighbour cases by the current flag f, the left pair's flag g and the bottom flag.
enum MbaffLeftCase : int32_t {
    kLeftSame = 0,                // g = f
    kLeftFrameOfField = 1,        // f = 1, g = 0
    kLeftFieldOfFrameTop = 2,     // f = 0, g = 1, top macroblock
    kLeftFieldOfFrameBottom = 3,  // f = 0, g = 1, bottom macroblock
};

struct MbaffNeighbours {
    uint32_t addr;
    int32_t field;   // the current pair's mb_field_decoding_flag
    int32_t bottom;  // the bottom macroblock of its pair
    int32_t mb_x, mb_y;
    MbaffPairs pairs;
    // Macroblock addresses, -1 when not available; D's 4x4 row (B and C take row 3).
    int32_t b, c, d;
    int32_t d_row;
    // Left neighbours of the upper and the lower half; -1 without the left pair.
    int32_t a1, a2;
    int32_t left_field;
    int32_t left_case;
    // Rows of entries 11, 19 (from a1) and 27, 35 (from a2).
    uint8_t lane[4];
    // Entries 10 and 18 come from col2_src[0], entry 26 from col2_src[1], at these rows.
    int32_t col2_src[2];
    uint8_t col2_row[3];
    // Chroma 4x4 rows of the left entries: Cb from a1, Cr from a1, Cb from a2, Cr from a2.
    uint8_t chroma_row[4];
};

// Everything above for the macroblock addr, whose record already holds the pair's final
// mb_field_decoding_flag. Reads the slice map and the records; writes nothing.
void FindMbaffNeighbours(const DecoderThreadContext* ctx, uint32_t addr, MbaffNeighbours* n);

// Position of the macroblock into the cache (mb_x, mb_y and their 4x4 units).
void SetMbaffPosition(MbCache* cache, const MbaffNeighbours& n);

// Intra sample-availability masks of an intra macroblock (MbCache::intra_avail).
void SetMbaffIntraAvail(const DecoderThreadContext* ctx, const MbaffNeighbours& n, MbCache* cache);
// Intra 4x4 / 8x8 mode cache of an I_NxN macroblock.
void LoadMbaffIntraModes(const DecoderThreadContext* ctx, const MbaffNeighbours& n, MbCache* cache);
// Motion-vector and reference caches of one list for a macroblock of kind 0 to 8, taken
// from the picture's rows and converted to the current macroblock's frame or field units.
void LoadMbaffMotion(DecoderThreadContext* ctx, const MbaffNeighbours& n, int list, int32_t kind);
