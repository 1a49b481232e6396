// AVX2 forms of EdgeFilterTable entries 0 to 3, 8 and 9: the SSE2 body compiled for AVX2, so
// the same intrinsics become three-operand instructions (no register copies) with
// unaligned memory operands. The same arguments and, for every input, the same samples
// as the portable twins of deblock/edge_filters.h. FillEdgeFilterTable installs them with
// KernelChoice::kSse2 where the processor has AVX2 (never with kSse2Only).
#pragma once

#include "deblock/edge_filters.h"

LumaEdgeFilter FilterLumaVerticalEdge_Avx2, FilterLumaHorizontalEdge_Avx2;
ChromaEdgeFilter FilterChromaVerticalEdge_Avx2, FilterChromaHorizontalEdge_Avx2;
PlanesEdgeFilter FilterVerticalEdgeAllPlanes_Avx2, FilterHorizontalEdgeAllPlanes_Avx2;
