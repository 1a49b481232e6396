// CAVLC macroblock parsing (to be written): every routine fails until then.
#include "dxva_mb/mb_layer.h"

int32_t DecodeMacroblock_CAVLC(MbLayerContext&, uint32_t) { return -1; }
