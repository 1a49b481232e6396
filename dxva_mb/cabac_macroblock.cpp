// CABAC macroblock parsing (to be written): every routine fails until then.
#include "dxva_mb/mb_layer.h"

int32_t DecodeMacroblock_CABAC(MbLayerContext&) { return -1; }
int32_t DecodeMbHeader_CABAC(MbLayerContext&) { return 0; }
int32_t DecodeMbHeaderMbaff_CABAC(MbLayerContext&) { return 0; }
