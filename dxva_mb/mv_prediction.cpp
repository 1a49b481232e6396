// Motion-vector predictors of the host macroblock layer: the macroblock layer's shared
// predictors (mb/mv_prediction.h) over the worker's caches. The CAVLC neighbour loads
// leave the vectors of neighbours without a reference as they were, so the predictors
// read those as (0, 0) themselves.
#include "mb/mv_prediction.h"
#include "dxva_mb/mb_layer.h"

namespace {

// The caches hold (x, y) pairs of int16, the layout the shared predictors read.
inline const int16_t (*Vectors(const MbLayerContext& ctx, uint32_t list))[2] {
    static_assert(sizeof(MotionVector) == 2 * sizeof(int16_t));
    return reinterpret_cast<const int16_t(*)[2]>(ctx.mv_cache[list]);
}

inline int16_t* Out(MotionVector* out) { return reinterpret_cast<int16_t*>(out); }

}  // namespace

void PredictMotionVector(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t w,
                         uint32_t list) {
    ::PredictMvMedian<true>(ctx.ref_idx_cache[list], Vectors(ctx, list), refIdx, int(b), int(w), Out(out));
}

int32_t PredictMvMedian(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t w,
                        uint32_t list) {
    ::PredictMvMedian<true>(ctx.ref_idx_cache[list], Vectors(ctx, list), refIdx, int(b), int(w), Out(out));
    return 0;
}

int32_t PredictMv16x8(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t list) {
    ::PredictMv16x8<true>(ctx.ref_idx_cache[list], Vectors(ctx, list), refIdx, int(b), Out(out));
    return 0;
}

int32_t PredictMv8x16(MbLayerContext& ctx, MotionVector* out, int32_t refIdx, uint32_t b, uint32_t list) {
    ::PredictMv8x16<true>(ctx.ref_idx_cache[list], Vectors(ctx, list), refIdx, int(b), Out(out));
    return 0;
}

int32_t PredictPSkipMv(MbLayerContext& ctx, MotionVector* out) {
    ::PredictPSkipMv<true>(ctx.ref_idx_cache[0], Vectors(ctx, 0), Out(out));
    return 0;
}
