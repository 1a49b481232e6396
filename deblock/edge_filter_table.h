// The process-wide table of the eight deblocking edge routines, shared by every decoder.
//
// It is constant-initialised with the portable routines, so it is complete before any
// code runs, and set_filter_kernels(1) installs the vectorised forms of entries 0 to 3
// once per process. Nothing rewrites an entry afterwards: the table never changes under
// a decoder that filters, and a later call with 0 does not bring the portable forms back
// (both forms give the same samples, so only speed would change). Each entry is one
// atomic pointer, loaded with acquire order by the filters.
#pragma once

#include <atomic>
#include <cstdint>

#include "deblock/edge_filters.h"

struct EdgeFilterTable {
    std::atomic<LumaEdgeFilter> luma_vertical;                // 0 FilterLumaVerticalEdge
    std::atomic<LumaEdgeFilter> luma_horizontal;              // 1 FilterLumaHorizontalEdge
    std::atomic<ChromaEdgeFilter> chroma_vertical;            // 2 FilterChromaVerticalEdge
    std::atomic<ChromaEdgeFilter> chroma_horizontal;          // 3 FilterChromaHorizontalEdge
    std::atomic<LumaEdgeFilter> luma_mixed_left_field_mb;     // 4 FilterLumaMixedLeftEdge_FieldMb
    std::atomic<LumaEdgeFilter> luma_mixed_left_frame_mb;     // 5 FilterLumaMixedLeftEdge_FrameMb
    std::atomic<ChromaEdgeFilter> chroma_mixed_left_field_mb; // 6 FilterChromaMixedLeftEdge_FieldMb
    std::atomic<ChromaEdgeFilter> chroma_mixed_left_frame_mb; // 7 FilterChromaMixedLeftEdge_FrameMb
};

// The one table of the process.
const EdgeFilterTable& GetEdgeFilterTable();

// simd 0: the table already holds the portable routines; nothing is written.
// simd 1: installs the vectorised routines into entries 0 to 3, the first time only.
// Safe to call from any number of threads at once.
void set_filter_kernels(uint32_t simd);
