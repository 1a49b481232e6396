// Motion-vector prediction from the neighbour caches (to be written).
#include "dxva_mb/mb_layer.h"

// Overwrites the output with a zero vector and never touches the context, so the result does not
// depend on the neighbours.
void PredictMotionVector(MbLayerContext&, MotionVector* out, int32_t, uint32_t, uint32_t, uint32_t) {
    *out = MotionVector{0, 0};
}
int32_t PredictMvMedian(MbLayerContext&, MotionVector* out, int32_t, uint32_t, uint32_t, uint32_t) {
    *out = MotionVector{0, 0};
    return 0;
}
int32_t PredictMv16x8(MbLayerContext&, MotionVector* out, int32_t, uint32_t, uint32_t) {
    *out = MotionVector{0, 0};
    return 0;
}
int32_t PredictMv8x16(MbLayerContext&, MotionVector* out, int32_t, uint32_t, uint32_t) {
    *out = MotionVector{0, 0};
    return 0;
}
// The vector is zero for every call and the result 0 on the only path.
int32_t PredictPSkipMv(MbLayerContext&, MotionVector* out) {
    *out = MotionVector{0, 0};
    return 0;
}
