#include "deblock/edge_filters.h"

#include "deblock/deblock_tables.h"
#include "deblock/edge_filter_lines.h"
#include "deblock/edge_indices.h"

// One luma edge of 16 lines: `along` steps from line to line, `across` over the edge.
static void FilterLumaEdge(uint8_t* q0, intptr_t across, intptr_t along, const uint8_t* bS,
                           int32_t indexA, int32_t indexB) {
    const int32_t alpha = AlphaTable[indexA];
    const int32_t beta = BetaTable[indexB];
    if (alpha == 0 || beta == 0) return;
    if (bS[0] >= 4) {
        for (int line = 0; line < 16; ++line)
            FilterLumaLineStrong(q0 + line * along, across, alpha, beta);
        return;
    }
    for (int seg = 0; seg < 4; ++seg) {
        const uint32_t b = bS[seg];
        if (b == 0) continue;
        const int32_t tc0 = TC0Table[indexA][b];
        uint8_t* q = q0 + 4 * seg * along;
        for (int line = 0; line < 4; ++line)
            FilterLumaLineNormal(q + line * along, across, alpha, beta, tc0);
    }
}

// One plane of a chroma edge, 8 lines; segment k covers lines 2k and 2k + 1.
static void FilterChromaEdge(uint8_t* q0, intptr_t across, intptr_t along, const uint8_t* bS,
                             int32_t indexA, int32_t indexB) {
    const int32_t alpha = AlphaTable[indexA];
    const int32_t beta = BetaTable[indexB];
    if (alpha == 0 || beta == 0) return;
    if (bS[0] >= 4) {
        for (int line = 0; line < 8; ++line)
            FilterChromaLineStrong(q0 + line * along, across, alpha, beta);
        return;
    }
    for (int seg = 0; seg < 4; ++seg) {
        const uint32_t b = bS[seg];
        if (b == 0) continue;
        const int32_t tc0 = TC0Table[indexA][b];
        uint8_t* q = q0 + 2 * seg * along;
        FilterChromaLineNormal(q, across, alpha, beta, tc0);
        FilterChromaLineNormal(q + along, across, alpha, beta, tc0);
    }
}

void FilterLumaVerticalEdge_C(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                              const int32_t* index) {
    FilterLumaEdge(q0, 1, pitch, bS, index[kEdgeIndexA], index[kEdgeIndexB]);
}

void FilterLumaHorizontalEdge_C(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                                const int32_t* index) {
    FilterLumaEdge(q0, pitch, 1, bS, index[kEdgeIndexA], index[kEdgeIndexB]);
}

void FilterChromaVerticalEdge_C(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                const int32_t* index) {
    FilterChromaEdge(cb, 1, pitch, bS, index[kEdgeCbIndexA], index[kEdgeCbIndexB]);
    FilterChromaEdge(cr, 1, pitch, bS, index[kEdgeCrIndexA], index[kEdgeCrIndexB]);
}

void FilterChromaHorizontalEdge_C(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                  const int32_t* index) {
    FilterChromaEdge(cb, pitch, 1, bS, index[kEdgeCbIndexA], index[kEdgeCbIndexB]);
    FilterChromaEdge(cr, pitch, 1, bS, index[kEdgeCrIndexA], index[kEdgeCrIndexB]);
}
