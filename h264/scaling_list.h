// scaling_list() of clause 7.3.2.1.1.1, shared by the SPS and PPS parsers.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"

// Reads one list of size 16 or 64 into list[] at the column-major positions of the frame
// zig-zag scan; *use_default := UseDefaultScalingMatrixFlag.
void ReadScalingList(StreamReader* r, uint8_t* list, uint32_t size, uint32_t* use_default);

// The present flags and lists of count lists (6 or 8): 4x4 lists 0-5 into lists4x4,
// 8x8 lists 6-7 into lists8x8.
void ReadScalingLists(StreamReader* r, uint32_t count, uint32_t present[8],
                      uint8_t lists4x4[6][16], uint8_t lists8x8[2][64], uint32_t use_default[8]);
