// The records in which units and requests go to the decoders, as the front end fills
// them; the caller adds what a particular call needs (prefix bytes, captions).
#pragma once

#include "decoder/h264dec_api.h"
#include "dxva/hwdec_api.h"

// A unit's stop time is its start time plus this.
constexpr int64_t kUnitStopTimeOffset = 50000;

// data null: a request without a unit.
inline SwDecodeRecord SwRecord(const uint8_t* data, uint32_t size, int64_t time, int32_t skip_level,
                               uint32_t request) {
    SwDecodeRecord rec{};
    rec.data = data;
    rec.size = size;
    rec.start_time = time;
    rec.stop_time = data ? time + kUnitStopTimeOffset : time;
    rec.skip_level = skip_level;
    rec.request = request;
    return rec;
}

inline HwDecodeRecord HwRecord(uint8_t* data, uint32_t size, int64_t time, int32_t skip_level, uint32_t request) {
    HwDecodeRecord rec{};
    rec.data = data;
    rec.size = size;
    rec.time = time;
    rec.skip_level = skip_level;
    rec.request = request;
    rec.view1_surface_index = -1;
    return rec;
}
