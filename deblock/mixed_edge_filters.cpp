// MBAFF left edges whose rows face two different p-side macroblocks: each row takes its
// own bS and the index pair of the macroblock that holds its p samples.
#include "deblock/deblock_tables.h"
#include "deblock/edge_filter_lines.h"
#include "deblock/edge_filters.h"
#include "deblock/edge_indices.h"

// One row of a vertical edge with its own bS and {indexA, indexB} pair.
template <bool kChroma>
static inline void FilterMixedRow(uint8_t* q0, uint32_t b, const int32_t* pair) {
    if (b == 0) return;
    const int32_t indexA = pair[0];
    const int32_t alpha = AlphaTable[indexA];
    const int32_t beta = BetaTable[pair[1]];
    if (b >= 4)
        FilterLineStrong<kChroma>(q0, 1, alpha, beta);
    else
        FilterLineNormal<kChroma>(q0, 1, alpha, beta, TC0Table[indexA][b]);
}

void FilterLumaMixedLeftEdge_FieldMb(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                                     const int32_t* index) {
    for (int r = 0; r < 16; ++r)
        FilterMixedRow<false>(q0 + intptr_t(r) * pitch, bS[r],
                              index + (r < 8 ? kMixedIndexA1 : kMixedIndexA2));
}

void FilterLumaMixedLeftEdge_FrameMb(uint8_t* q0, const uint8_t* bS, int32_t pitch,
                                     const int32_t* index) {
    for (int r = 0; r < 16; ++r)
        FilterMixedRow<false>(q0 + intptr_t(r) * pitch, bS[r],
                              index + ((r & 1) ? kMixedIndexA2 : kMixedIndexA1));
}

void FilterChromaMixedLeftEdge_FieldMb(uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                       int32_t pitch, const int32_t* index) {
    for (int r = 0; r < 8; ++r) {
        const uint32_t b = bS[2 * r];
        const int32_t slot = r < 4 ? kMixedIndexA1 : kMixedIndexA2;
        FilterMixedRow<true>(cb + intptr_t(r) * pitch, b, index + slot);
        FilterMixedRow<true>(cr + intptr_t(r) * pitch, b, index + kMixedCrBase + slot);
    }
}

// Chroma row r faces the same field macroblock as luma rows of its parity; it takes the
// bS of such a row in its group of four: luma rows 0, 1, 4, 5, 8, 9, 12, 13.
void FilterChromaMixedLeftEdge_FrameMb(uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                       int32_t pitch, const int32_t* index) {
    for (int r = 0; r < 8; ++r) {
        const uint32_t b = bS[4 * (r >> 1) + (r & 1)];
        const int32_t slot = (r & 1) ? kMixedIndexA2 : kMixedIndexA1;
        FilterMixedRow<true>(cb + intptr_t(r) * pitch, b, index + slot);
        FilterMixedRow<true>(cr + intptr_t(r) * pitch, b, index + kMixedCrBase + slot);
    }
}
