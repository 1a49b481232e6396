// The two steps of the slice loop that the CABAC reader takes once per macroblock, inline:
// the overrun check and end_of_slice_flag. The reader's virtual StreamOverrun and
// IsEndOfSliceData are these; the slice loop of CABAC slices calls them directly.
#pragma once

#include <cstdint>

#include "entropy/cabac_bins.h"
#include "entropy/cabac_engine.h"

// After I_PCM the engine takes the reader's position over, so samples read past the end
// show up here as well.
inline bool CabacStreamOverrun(const CABAC_Parser* eng) { return eng->Overrun(); }

// end_of_slice_flag: its terminate bin on the engine's own fields, without a window copy
// (whose load and store of the whole state cost more than the bin). The bin reads at most
// one bit: a byte of refill below 8 unread bits leaves at most 15, within the 23 the
// engine keeps. Past the end of the slice data the refill reads zeros.
inline uint32_t CabacEndOfSliceFlag(CABAC_Parser* eng) {
    int32_t bits = eng->bit_count;
    if (bits < 8) [[unlikely]] {
        const uint8_t* p = eng->next_byte;
        eng->value = (eng->value << 8) | (p < eng->stream_end ? uint32_t(*p) : 0u);
        eng->next_byte = p + 1;
        bits += 8;
    }
    uint32_t range = eng->codIRange;
    const uint32_t bin = TerminateBin(eng->value, range, bits);
    eng->codIRange = range;
    eng->bit_count = bits;
    return bin;
}
