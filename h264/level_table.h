// Decoded-picture-buffer size from the level (Table A-1).
#pragma once

#include <cstdint>

#include "h264/parameter_sets.h"

// MaxDpbBytes by level_idc: 9, 51 and every unknown level take the largest value.
uint32_t MaxDpbBytesForLevel(uint32_t level_idc);

// Frames of the decoded picture buffer for sps: MaxDpbBytes / FrameBytes, at most 16
// (0 for a null record).
uint32_t GetDpbSizeFromLevel(const SpsRecord* sps);
