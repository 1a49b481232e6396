// The front end's store of the stream's parameter-set units, replayed into every new
// decoder: 32 SPS slots of 1000 bytes, 32 subset-SPS slots of the same size (a subset
// SPS usually shares its id with the base view's SPS and must not replace it), and 256
// PPS slots of 300 bytes, each with its size and presence flag. Beside each unit the
// few values of it that the start-point search reads from slice headers. A zeroed
// aligned block, never cleared while the front end lives.
#pragma once

#include <cstdint>

#include "h264/slice_start.h"

struct ParameterSetStore {
    static constexpr uint32_t kSpsSlots = 32;
    static constexpr uint32_t kSpsBytes = 1000;
    static constexpr uint32_t kPpsSlots = 256;
    static constexpr uint32_t kPpsBytes = 300;

    uint32_t any_sps;  // 1 once any SPS was stored
    uint8_t sps[kSpsSlots][kSpsBytes];
    uint32_t sps_size[kSpsSlots];
    uint32_t sps_present[kSpsSlots];
    uint8_t subset_sps[kSpsSlots][kSpsBytes];
    uint32_t subset_sps_size[kSpsSlots];
    uint32_t subset_sps_present[kSpsSlots];
    uint32_t any_pps;  // 1 once any PPS was stored
    uint8_t pps[kPpsSlots][kPpsBytes];
    uint32_t pps_size[kPpsSlots];
    uint32_t pps_present[kPpsSlots];
    SpsSliceKeys sps_keys[kSpsSlots];
    PpsSliceKeys pps_keys[kPpsSlots];
};
