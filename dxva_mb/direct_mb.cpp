// Direct prediction (to be written): fails until then.
#include "dxva_mb/mb_layer.h"

int32_t PredictDirectMb(MbLayerContext&) { return 1; }
int32_t PredictDirectMb_FrameFromField(MbLayerContext&) { return 1; }
int32_t PredictDirectMb_FieldFromFrame(MbLayerContext&) { return 1; }

const DirectMbRoutine DirectMbRoutineTable[4] = {
    PredictDirectMb,
    PredictDirectMb_FrameFromField,
    PredictDirectMb_FieldFromFrame,
    PredictDirectMb,
};
