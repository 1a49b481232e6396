// The SSE2 tier of the deblocking edge filters (the body: deblock/sse2/edge_filters_body.h).
#include "deblock/sse2/edge_filters_sse2.h"

#include "deblock/sse2/edge_filters_body.h"

// The header declares these functions through function types such as LumaEdgeFilter. A definition
// with other parameters would be a separate overload and leave the declared one undefined at link
// time.
void FilterLumaVerticalEdge(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index) {
    LumaVerticalEdge(Strengths(bS), q0, bS, pitch, index);
}

void FilterLumaHorizontalEdge(uint8_t* q0, const uint8_t* bS, int32_t pitch, const int32_t* index) {
    LumaHorizontalEdge(Strengths(bS), q0, bS, pitch, index);
}

// Cb and Cr are filtered in one call with the same bS and pitch, so Strengths runs once for both
// planes.
void FilterChromaVerticalEdge(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                              const int32_t* index) {
    ChromaVerticalEdge(Strengths(bS), cb, cr, bS, pitch, index);
}

void FilterChromaHorizontalEdge(uint8_t* cb, uint8_t* cr, const uint8_t* bS, int32_t pitch,
                                const int32_t* index) {
    ChromaHorizontalEdge(Strengths(bS), cb, cr, bS, pitch, index);
}

// Unlike the single-plane entries, this one passes no Strengths value: the body gets only bS,
// shared by all three planes.
void FilterVerticalEdgeAllPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                 int32_t pitch, const int32_t* index) {
    VerticalEdgeAllPlanes(y, cb, cr, bS, pitch, index);
}

void FilterHorizontalEdgeAllPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* bS,
                                   int32_t pitch, const int32_t* index) {
    HorizontalEdgeAllPlanes(y, cb, cr, bS, pitch, index);
}
