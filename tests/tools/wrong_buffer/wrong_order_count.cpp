// Linked into a test build of the host program: the emulating accelerator sees the third
// picture's order counts one off, as a decoder that wrote them wrong would send them, so
// that the program's answer to a failed check can be seen from outside.
#include <cstring>

#include "accel_kit/accel_recorder.h"
#include "platform/dxva_h264.h"

namespace {

void OrderCountsOneOff(uint8_t* params, uint32_t picture) {
    if (picture != 2) return;
    DXVA_PicParams_H264 pp;
    std::memcpy(&pp, params, sizeof(pp));
    ++pp.CurrFieldOrderCnt[0];
    ++pp.CurrFieldOrderCnt[1];
    std::memcpy(params, &pp, sizeof(pp));
}

const bool g_set = (SetPictureParamsFault(OrderCountsOneOff), true);

}  // namespace
