// What both accelerated decoder classes do alike with a sequence parameter set before
// they store it: the shared parse with the accelerated refusals. Their storing rules
// differ (each class's own file).
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"

// Results of the header parsers.
constexpr int32_t kHdrRefused = -1;
constexpr int32_t kHdrActivation = 1;
constexpr int32_t kHdrSpsId = 3;
constexpr int32_t kHdrPpsId = 4;
constexpr int32_t kHdrSliceType = 13;

// Reads seq_parameter_set_data() from a reader behind the NAL header into sps (views:
// the two-view configuration, written only when the set is taken; null: one view).
// 0; kHdrSpsId for an id of 32 or more; kHdrRefused for reserved bits set outside
// two-view mode, a profile or a picture the accelerators do not take (only 8-bit 4:2:0
// pictures), or a damaged set. With log the accepted set is logged at level 4.
int32_t ReadAcceleratedSps(StreamReader* rbsp, bool mvc_mode, bool log, SpsRecord* sps, MvcViewInfo* views);
