// Neighbour derivation (being written).
#include "dxva_mb/mb_layer.h"

void LoadMbNeighbours_CAVLC(MbLayerContext&, MbDescriptor) {}
int32_t LoadMbNeighbours_CABAC(MbLayerContext&) { return 0; }
void LoadMbNeighboursMbaff_CAVLC(MbLayerContext&, MbDescriptor) {}
int32_t LoadMbNeighboursMbaff_CABAC(MbLayerContext&) { return 0; }
