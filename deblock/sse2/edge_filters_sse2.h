// SSE2 forms of EdgeFilterTable entries 0 to 3, 8 and 9, installed by FillEdgeFilterTable with
// KernelChoice::kSse2: the arguments and, for every input, the samples of the portable
// twins of deblock/edge_filters.h (bS[0] of 4 takes the whole edge to the strong filter;
// Cb and Cr each take their own index pair).
#pragma once

#include "deblock/edge_filters.h"

LumaEdgeFilter FilterLumaVerticalEdge, FilterLumaHorizontalEdge;
ChromaEdgeFilter FilterChromaVerticalEdge, FilterChromaHorizontalEdge;
PlanesEdgeFilter FilterVerticalEdgeAllPlanes, FilterHorizontalEdgeAllPlanes;
