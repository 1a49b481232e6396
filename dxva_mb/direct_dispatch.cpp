/*
 * Picks the direct routine by whether the current and co-located macroblocks are field coded;
 * absent co-located tables count as frame.
 */
#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_parse.h"

void PredictDirect(MbLayerContext& ctx, MbDescriptor d) {
    const MbPictureState& pic = *ctx.picture;
    const MbPictureTables* col = ctx.list_tables[0 + 1][0];
    const uint32_t col_field = col ? (col->desc_rows[pic.structure][ctx.mb_y][ctx.mb_x] & kMbField) != 0 : 0;
    DirectMbRoutineTable[2 * ((d & kMbField) != 0) + col_field](ctx);
}
