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

// end_of_slice_flag: its terminate bin (one byte of refill gives the bin the bit it needs).
inline uint32_t CabacEndOfSliceFlag(CABAC_Parser* eng) {
    CabacBins e(*eng);
    e.RefillByte();
    const uint32_t end = e.Terminate();
    e.Store(*eng);
    return end;
}
