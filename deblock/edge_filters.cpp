/*
 * Portable edge filters for luma, chroma and both together. The wrappers choose the direction by
 * swapping the two steps, 1 and pitch, and pick the index pair of their plane; FilterEdgePlane
 * then turns indices and strengths into one line filter call per line.
 */
#include "deblock/edge_filters.h"

#include "deblock/deblock_tables.h"
#include "deblock/edge_filter_lines.h"
#include "deblock/edge_indices.h"

// One plane of an edge: 16 luma lines in segments of 4, or 8 chroma lines in segments of
// 2. `along` steps from line to line, `across` over the edge.
template <bool kChroma>
static void FilterEdgePlane(uint8_t* q0, intptr_t across, intptr_t along, const uint8_t* bS,
                            int32_t indexA, int32_t indexB) {
    constexpr int kLinesPerSegment = kChroma ? 2 : 4;
    // Looked up from the indices; the threshold slots that SetEdgeThresholds fills are not read
    // here.
    const int32_t alpha = AlphaTable[indexA];
    const int32_t beta = BetaTable[indexB];
    // EdgeLineActive compares with a strict less-than, so a zero threshold lets no line through.
    if (alpha == 0 || beta == 0) return;
    // Only segment 0 decides: with bS {4, 0, 0, 0} all four segments are filtered strongly and the
    // other three strengths are not read.
    if (bS[0] >= 4) {
        for (int line = 0; line < 4 * kLinesPerSegment; ++line)
            FilterLineStrong<kChroma>(q0 + line * along, across, alpha, beta);
        return;
    }
    for (int seg = 0; seg < 4; ++seg) {
        const uint32_t b = bS[seg];
        // More than a shortcut: with tC0 0 the normal filter still has a tC of 1 for chroma and up
        // to 2 for luma, so it could change samples.
        if (b == 0) continue;
        const int32_t tc0 = TC0Table[indexA][b];
        uint8_t* q = q0 + kLinesPerSegment * seg * along;
        for (int line = 0; line < kLinesPerSegment; ++line)
            FilterLineNormal<kChroma>(q + line * along, across, alpha, beta, tc0);
    }
}

void FilterLumaVerticalEdge_C(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                              const int32_t* index) {
    FilterEdgePlane<false>(q0, 1, pitch, bS, index[kEdgeIndexA], index[kEdgeIndexB]);
}

void FilterLumaHorizontalEdge_C(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                                const int32_t* index) {
    FilterEdgePlane<false>(q0, pitch, 1, bS, index[kEdgeIndexA], index[kEdgeIndexB]);
}

void FilterChromaVerticalEdge_C(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                const int32_t* index) {
    FilterEdgePlane<true>(cb, 1, pitch, bS, index[kEdgeCbIndexA], index[kEdgeCbIndexB]);
    FilterEdgePlane<true>(cr, 1, pitch, bS, index[kEdgeCrIndexA], index[kEdgeCrIndexB]);
}

void FilterChromaHorizontalEdge_C(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                  const int32_t* index) {
    FilterEdgePlane<true>(cb, pitch, 1, bS, index[kEdgeCbIndexA], index[kEdgeCbIndexB]);
    FilterEdgePlane<true>(cr, pitch, 1, bS, index[kEdgeCrIndexA], index[kEdgeCrIndexB]);
}

void FilterVerticalEdgeAllPlanes_C(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                   int32_t pitch, const int32_t* index) {
    FilterLumaVerticalEdge_C(y, bS, pitch, index);
    // The chroma routine expects its own distance: a luma pitch of 128 becomes 64.
    FilterChromaVerticalEdge_C(cb, cr, bS, pitch >> 1, index);
}

void FilterHorizontalEdgeAllPlanes_C(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                     int32_t pitch, const int32_t* index) {
    FilterLumaHorizontalEdge_C(y, bS, pitch, index);
    FilterChromaHorizontalEdge_C(cb, cr, bS, pitch >> 1, index);
}
