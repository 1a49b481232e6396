// P_Skip and B_Skip of the host macroblock layer: the descriptor word, and the P_Skip
// motion or the macroblock's direct prediction.
#include "dxva_mb/mb_layer.h"
#include "dxva_mb/mb_parse.h"

namespace {

constexpr uint32_t kSliceB = 1;
constexpr uint32_t kSliceMbaff = 0x40;
constexpr int32_t kEFail = int32_t(0x80004005u);

}  // namespace

int32_t PredictSkippedMb(MbLayerContext& ctx, MbDescriptor word) {
    MbPictureState& p = *ctx.picture;
    MbPictureTables* t = p.tables;
    const uint32_t view = p.structure;
    if (ctx.slice_type != kSliceB) {
        const MbDescriptor desc = word | kPSkipWord;
        t->desc_rows[view][ctx.mb_y][ctx.mb_x] = desc;
        const uint32_t set = ((ctx.slice_flags & kSliceMbaff) && (word & kMbField)) ? 1 + (ctx.mb_y & 1) : 0;
        if (ctx.list_length[2 * set] == 0 || !ctx.lists[2 * set] || !ctx.lists[2 * set][0]) return kEFail;
        const uint32_t x8 = 2 * ctx.mb_x, y8 = 2 * ctx.mb_y, x4 = 4 * ctx.mb_x, y4 = 4 * ctx.mb_y;
        const RefPicId id = MbRefPicId(ctx, 2 * set, 0);
        for (uint32_t j = 0; j < 2; ++j) {
            int8_t* idx = t->ref_idx_rows[view][0][y8 + j] + x8;
            RefPicId* ids = t->ref_id_rows[view][0][y8 + j] + x8;
            idx[0] = idx[1] = 0;
            ids[0] = ids[1] = id;
        }
        MotionVector mv;
        PredictPSkipMv(ctx, &mv);
        for (uint32_t j = 0; j < 4; ++j) {
            MotionVector* row = t->mv_rows[view][0][y4 + j] + x4;
            row[0] = row[1] = row[2] = row[3] = mv;
        }
        return 0;
    }
    if (ctx.list_length[1] == 0) return -1;
    const MbDescriptor desc = word | kMbDirect;
    t->desc_rows[view][ctx.mb_y][ctx.mb_x] = desc;
    ctx.mb_x4 = int32_t(4 * ctx.mb_x);
    ctx.mb_y4 = int32_t(4 * ctx.mb_y);
    PredictDirect(ctx, desc);
    return 0;
}
