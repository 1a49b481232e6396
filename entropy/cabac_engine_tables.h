// Read-only tables of the CABAC arithmetic decoding engine.
#pragma once

#include <cstdint>

struct CabacEngineTables {
    // codIRangeLPS of Table 9-44 for a state byte s and a range r below 512 at
    // 4 (s & 0xFE) + (r >> 6), that is 16 pStateIdx + 8 valMPS + (r >> 6), the value
    // for qCodIRangeIdx (r >> 6) & 3 repeated: the index then takes a shift and a
    // scaled add instead of two masks, a shift and an add.
    uint8_t rangeTabLPS[1024];
    // Indexed by (state & 0xFE) | isLPS: the new state byte (pStateIdx << 2 | valMPS << 1
    // | bin) after the transition of Table 9-45.
    uint8_t CabacNextState[256];
    // Smallest s with r << s >= 256 (0 for r = 0 and from 256 on).
    uint8_t CabacRenormShift[512];
    // transIdxLPS of Table 9-45 (transIdxMPS is pStateIdx + 1, 62 and 63 staying).
    uint8_t transIdxLPS[64];
    // CabacRenormShift of each rangeTabLPS entry and the entry shifted by it, at the same
    // index: read beside the entry, so that the least probable symbol's new range and
    // bit count need no load after the comparison.
    uint8_t rangeTabLPSShift[1024];
    uint16_t rangeTabLPSRenormed[1024];
    constexpr CabacEngineTables();
};
extern const CabacEngineTables kCabacEngineTables;
