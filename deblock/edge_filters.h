// The sample filters of the in-loop deblocking filter (clauses 8.7.2.3 and 8.7.2.4),
// 8-bit 4:2:0. Each routine filters one whole edge and is reached through the decoder's
// EdgeFilterTable (deblock/edge_filter_table.h). Twins are named as the reconstruction
// kernels are (recon/kernel_types.h): the SSE2 form has the plain name
// (deblock/sse2/edge_filters_sse2.h), its portable twin the suffix _C. Plain functions: no state, no
// allocation, no argument check; every worker calls them at once.
//
// Common arguments:
//   bS     boundary strengths, values 0 to 4. Entries 0 to 3: four bytes, segment k
//          covering luma lines 4k..4k+3 or chroma lines 2k, 2k+1 of each plane.
//          Mixed left edges: sixteen bytes, one per luma row of the macroblock.
//   pitch  byte distance between vertically adjacent samples of the plane (doubled by
//          the caller for a field); the chroma routines take the chroma distance.
//   index  threshold indices 0 to 51, laid out as deblock/edge_indices.h says.
//
// Vertical edges: the pointer is q0 of the first row, p_i lies i + 1 bytes to its left
// and q_i i bytes to its right, row r at r * pitch. Horizontal edges: the pointer is q0
// of the first column, p_i lies (i + 1) * pitch before it and q_i i * pitch after it.
// Only p0..p2 and q0..q2 (luma) or p0 and q0 (chroma) are written.
#pragma once

#include <cstdint>

using LumaEdgeFilter = void(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index);
using ChromaEdgeFilter = void(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                              const int32_t* index);
// Luma and chroma of one edge with one bS row and one index array: y, cb and cr as the
// luma and chroma routines take them, pitch the luma pitch (chroma's is half of it).
using PlanesEdgeFilter = void(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                              int32_t pitch, const int32_t* index);

// Entries 0 to 3, portable forms. Where bS[0] is 4 every line of the edge takes the
// strong filter; otherwise each segment with a non-zero bS takes the normal filter with
// the tC0 of its bS (a bS 4 there counts as 3). The vectorised twins follow the same
// rule, so both give the same samples for every input.
LumaEdgeFilter FilterLumaVerticalEdge_C;        // 16 rows
LumaEdgeFilter FilterLumaHorizontalEdge_C;      // 16 columns
ChromaEdgeFilter FilterChromaVerticalEdge_C;    // 8 rows of each plane
ChromaEdgeFilter FilterChromaHorizontalEdge_C;  // 8 columns of each plane

// Entries 4 to 7: the MBAFF left edge between a field macroblock and a frame pair
// (_FieldMb) or a frame macroblock and a field pair (_FrameMb), portable only. Each row
// takes its own bS (0 leaves the row alone, 4 the strong filter) and the index pair of
// the p-side macroblock it faces:
//   luma _FieldMb    row r 0..15: bS[r], pair 1 for r < 8, pair 2 from r = 8
//   luma _FrameMb    row r 0..15: bS[r], pair 1 for even r, pair 2 for odd r
//   chroma _FieldMb  row r 0..7:  bS[2r], pair 1 for r < 4, pair 2 from r = 4
//   chroma _FrameMb  row r 0..7:  bS[4 (r >> 1) + (r & 1)], pair 1 for even r, 2 for odd r
LumaEdgeFilter FilterLumaMixedLeftEdge_FieldMb, FilterLumaMixedLeftEdge_FrameMb;
ChromaEdgeFilter FilterChromaMixedLeftEdge_FieldMb, FilterChromaMixedLeftEdge_FrameMb;

// Entries 8 and 9: entry 0 then entry 2 (vertical), or entry 1 then entry 3 (horizontal),
// in one call, which decodes the strengths once; the same samples as the two calls.
PlanesEdgeFilter FilterVerticalEdgeAllPlanes_C, FilterHorizontalEdgeAllPlanes_C;
