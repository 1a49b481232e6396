// A plain model of the edge filters, written from clauses 8.7.2.3 and 8.7.2.4 line by
// line, for checking the edge routines (portable and vectorised) sample for sample.
#pragma once

#include <cstddef>
#include <cstdint>

// The samples of one line across an edge: p[i] is p_i, q[i] is q_i.
struct ModelLine {
    int p[4];
    int q[4];
};

// Filters one line with the given bS (1 to 3: 8.7.2.3, 4: 8.7.2.4; 0 leaves it alone).
ModelLine ModelFilterLine(const ModelLine& in, bool chroma, int bS, int indexA, int indexB);

// The bS a line of segment `seg` takes under the whole-edge rule: where bS[0] is 4 every
// line takes bS 4, otherwise its own segment's value, with a 4 there counted as 3.
int ModelEdgeLineBs(const uint8_t* bS, int seg);

// Whole edges: 16 luma or 8 chroma lines; `along` steps from line to line, `across` over
// the edge (1 and pitch for a vertical edge, pitch and 1 for a horizontal one).
void ModelLumaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t* bS,
                   int indexA, int indexB);
void ModelChromaEdge(uint8_t* q0, ptrdiff_t across, ptrdiff_t along, const uint8_t* bS,
                     int indexA, int indexB);

// The MBAFF mixed left edges, rows chosen as the routines' contract says.
void ModelMixedLumaEdge(bool field_mb, uint8_t* q0, ptrdiff_t pitch, const uint8_t* bS16,
                        const int32_t* index4);
void ModelMixedChromaEdge(bool field_mb, uint8_t* cb, uint8_t* cr, ptrdiff_t pitch,
                          const uint8_t* bS16, const int32_t* index8);
