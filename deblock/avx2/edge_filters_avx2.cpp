// The AVX2 tier of the deblocking edge filters. The body's headers come before the
// target switch: their inline helpers keep the default target (an out-of-line copy of one
// must run on every processor) and are inlined into the AVX2 routines all the same.
#include "deblock/avx2/edge_filters_avx2.h"

#include <immintrin.h>

#include <cstring>

#include "deblock/deblock_tables.h"
#include "deblock/edge_indices.h"
#include "recon/sse2/sse2_ops.h"

#pragma GCC target("avx2")
#define EDGE_FILTERS_AVX2_TIER 1

#include "deblock/sse2/edge_filters_body.h"

void FilterLumaVerticalEdge_Avx2(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                                 const int32_t* index) {
    LumaVerticalEdge(Strengths(bS), q0, bS, pitch, index);
}

void FilterLumaHorizontalEdge_Avx2(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                                   const int32_t* index) {
    LumaHorizontalEdge(Strengths(bS), q0, bS, pitch, index);
}

void FilterChromaVerticalEdge_Avx2(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                   const int32_t* index) {
    ChromaVerticalEdge(Strengths(bS), cb, cr, bS, pitch, index);
}

void FilterChromaHorizontalEdge_Avx2(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                     const int32_t* index) {
    ChromaHorizontalEdge(Strengths(bS), cb, cr, bS, pitch, index);
}

void FilterVerticalEdgeAllPlanes_Avx2(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                      int32_t pitch, const int32_t* index) {
    VerticalEdgeAllPlanes(y, cb, cr, bS, pitch, index);
}

void FilterHorizontalEdgeAllPlanes_Avx2(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                        int32_t pitch, const int32_t* index) {
    HorizontalEdgeAllPlanes(y, cb, cr, bS, pitch, index);
}
