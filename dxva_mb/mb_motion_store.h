// Writers of the picture's motion tables for the host macroblock parsers: the reference
// index and reference picture id of 8x8 blocks and the vectors of 4x4 blocks of the
// macroblock at (mb_x4, mb_y4), in the current structure's rows.
#pragma once

#include <cstdint>

#include "dxva_mb/mb_layer_context.h"

// 8x8 blocks (qx, qy) .. (qx + w8 - 1, qy + h8 - 1) of the macroblock, list l: entry i
// of list l of the macroblock's list sets (set: 0, or 2 / 4 for the field macroblocks of
// an MBAFF frame), i.e. of list set set + l.
inline void StoreRefIdx(MbLayerContext& ctx, uint32_t l, uint32_t set, uint32_t qx, uint32_t qy, uint32_t w8,
                        uint32_t h8, int32_t i) {
    const MbPictureState& pic = *ctx.picture;
    const uint32_t x = uint32_t(ctx.mb_x4) / 2 + qx, y = uint32_t(ctx.mb_y4) / 2 + qy;
    const RefPicId id = MbRefPicId(ctx, set + l, uint32_t(i));
    for (uint32_t r = 0; r < h8; ++r) {
        int8_t* ref = pic.tables->ref_idx_rows[pic.structure][l][y + r] + x;
        RefPicId* ids = pic.tables->ref_id_rows[pic.structure][l][y + r] + x;
        for (uint32_t c = 0; c < w8; ++c) {
            ref[c] = int8_t(i);
            ids[c] = id;
        }
    }
}

// 4x4 blocks (bx, by) .. (bx + w4 - 1, by + h4 - 1) of the macroblock, list l.
inline void StoreMv(MbLayerContext& ctx, uint32_t l, uint32_t bx, uint32_t by, uint32_t w4, uint32_t h4,
                    MotionVector mv) {
    const MbPictureState& pic = *ctx.picture;
    for (uint32_t r = 0; r < h4; ++r) {
        MotionVector* row = pic.tables->mv_rows[pic.structure][l][uint32_t(ctx.mb_y4) + by + r] + ctx.mb_x4 + bx;
        for (uint32_t c = 0; c < w4; ++c) row[c] = mv;
    }
}

inline MotionVector AddMv(MotionVector a, const int16_t d[2]) {
    return {int16_t(uint16_t(a.x) + uint16_t(d[0])), int16_t(uint16_t(a.y) + uint16_t(d[1]))};
}
