// The software road's MBAFF neighbours (mb/mbaff_neighbours.h) over its records: the
// pairs around the current pair that lie in the current slice, and the caches both MBAFF
// syntax readers share; the entropy-specific caches (non-zero counts, coded-block flags,
// mvd) are loaded by the readers from the same description.
#pragma once

#include <cstdint>

#include "mb/mbaff_neighbours.h"

struct DecoderThreadContext;
struct MbCache;

// Slice-map index of the pair of macroblock addr (one entry per pair, stride W + 1).
uint32_t MbaffMapIndex(const DecoderThreadContext* ctx, uint32_t addr);
MbaffPairs MbaffPairAvailability(const DecoderThreadContext* ctx, uint32_t addr);
// mb_field_decoding_flag of a pair that carries none (clause 7.4.4): the left pair's, else
// the top pair's, else 0.
int32_t InferMbaffFieldFlag(const DecoderThreadContext* ctx, uint32_t addr, const MbaffPairs& pairs);

// The shared neighbour cases, with the pairs' slice membership and the rows of the left
// entries copied out.
struct MbaffNeighbours : MbaffNeighbourCases {
    uint32_t addr;
    MbaffPairs pairs;
    uint8_t lane[4];
    uint8_t col2_row[3];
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
