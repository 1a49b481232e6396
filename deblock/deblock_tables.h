// Constant tables of the in-loop deblocking filter, process-wide and read only.
#pragma once

#include <cstdint>

#include "mb/chroma_qp.h"  // QPc by qPI

// alpha' by indexA (Table 8-16): 0 for indices 0 to 15.
extern const uint8_t AlphaTable[52];
// beta' by indexB (Table 8-16): 0 for indices 0 to 15.
extern const uint8_t BetaTable[52];
// tC0' by [indexA][bS] (Table 8-17): column 0 is 0, columns 1 to 3 are bS 1 to 3, and
// column 4 repeats column 3 for a bS 4 segment taken by the normal filter.
extern const uint8_t TC0Table[52][5];
