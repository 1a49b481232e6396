// The front end's store of the stream's parameter-set units, replayed into every new
// decoder: 32 SPS slots of 1000 bytes and 256 PPS slots of 300 bytes, each with its
// size and presence flag. A zeroed aligned block.
#pragma once

#include <cstdint>

struct ParameterSetStore {
    static constexpr uint32_t kSpsSlots = 32;
    static constexpr uint32_t kSpsBytes = 1000;
    static constexpr uint32_t kPpsSlots = 256;
    static constexpr uint32_t kPpsBytes = 300;

    uint8_t sps[kSpsSlots][kSpsBytes];
    uint32_t sps_size[kSpsSlots];
    uint32_t sps_present[kSpsSlots];
    uint8_t pps[kPpsSlots][kPpsBytes];
    uint32_t pps_size[kPpsSlots];
    uint32_t pps_present[kPpsSlots];
};
