// The table of the eight deblocking edge routines of one decoder, of the same family as
// its KernelTable (recon/kernel_table.h): filled once at the decoder's initialisation,
// before its workers start, with the kernels the decoder chose, and only read afterwards.
// Each filter object reaches the table of its own decoder, so decoders on portable and
// on SSE2 kernels run side by side in one process.
#pragma once

#include "deblock/edge_filters.h"
#include "recon/kernel_types.h"

struct EdgeFilterTable {
    LumaEdgeFilter* luma_vertical;                 // 0 FilterLumaVerticalEdge
    LumaEdgeFilter* luma_horizontal;               // 1 FilterLumaHorizontalEdge
    ChromaEdgeFilter* chroma_vertical;             // 2 FilterChromaVerticalEdge
    ChromaEdgeFilter* chroma_horizontal;           // 3 FilterChromaHorizontalEdge
    LumaEdgeFilter* luma_mixed_left_field_mb;      // 4 FilterLumaMixedLeftEdge_FieldMb
    LumaEdgeFilter* luma_mixed_left_frame_mb;      // 5 FilterLumaMixedLeftEdge_FrameMb
    ChromaEdgeFilter* chroma_mixed_left_field_mb;  // 6 FilterChromaMixedLeftEdge_FieldMb
    ChromaEdgeFilter* chroma_mixed_left_frame_mb;  // 7 FilterChromaMixedLeftEdge_FrameMb
    PlanesEdgeFilter* vertical_all_planes;         // 8 FilterVerticalEdgeAllPlanes
    PlanesEdgeFilter* horizontal_all_planes;       // 9 FilterHorizontalEdgeAllPlanes
};

// Writes all ten entries with the portable routines; with KernelChoice::kSse2 (or
// kSse2Only) entries 0 to 3, 8 and 9 then get their vectorised twins: the AVX2 forms with kSse2
// where the processor has AVX2, else the SSE2 forms (entries 4 to 7 exist only in
// portable form).
void FillEdgeFilterTable(EdgeFilterTable* table, KernelChoice choice);
