// The SSE2 tier of the deblocking edge filters (the body: deblock/sse2/edge_filters_body.h).
#include "deblock/sse2/edge_filters_sse2.h"

#include "deblock/sse2/edge_filters_body.h"

void FilterLumaVerticalEdge(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index) {
    LumaVerticalEdge(q0, bS, pitch, index);
}

void FilterLumaHorizontalEdge(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index) {
    LumaHorizontalEdge(q0, bS, pitch, index);
}

void FilterChromaVerticalEdge(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                              const int32_t* index) {
    ChromaVerticalEdge(cb, cr, bS, pitch, index);
}

void FilterChromaHorizontalEdge(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                const int32_t* index) {
    ChromaHorizontalEdge(cb, cr, bS, pitch, index);
}
