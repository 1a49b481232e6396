// SSE2 forms of EdgeFilterTable entries 0 to 3, installed by set_filter_kernels(1):
// the arguments and, for every input, the samples of the portable routines of
// deblock/edge_filters.h (bS[0] of 4 takes the whole edge to the strong filter; Cb and
// Cr each take their own index pair).
#pragma once

#include <cstdint>

void FilterLumaVerticalEdge(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index);
void FilterLumaHorizontalEdge(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index);
void FilterChromaVerticalEdge(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                              const int32_t* index);
void FilterChromaHorizontalEdge(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                const int32_t* index);
