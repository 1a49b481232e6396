// P_Skip and B_Skip (to be written): fails until then.
#include "dxva_mb/mb_layer.h"

int32_t PredictSkippedMb(MbLayerContext&, MbDescriptor) { return -1; }
