// The sample roads. For now they take the sample and report no picture: splitting it
// into units, the parameter-set store, start points and the decoder calls come with
// the sample-assembly work.
#include "frontend/h264_mgr.h"

int32_t CH264Mgr::DecodeSampleFraction(InputSample* in, SampleOutput* out) {
    out->result = kResultNoPicture;
    out->frames_waiting = 0;
    return 0;
}

int32_t CH264Mgr::VADecodeSampleFraction(InputSample* in, SampleOutput* out) {
    out->result = kResultNoPicture;
    if (out->request != kRequestData) out->caption_bytes = 0;
    out->frames_waiting = 0;
    return 0;
}
