// Test streams made from others by rewriting their sequence parameter sets.
#pragma once

#include <cstdint>
#include <vector>

// The stream with gaps_in_frame_num_value_allowed_flag set in every SPS, all else as it
// was (an encoder's stream without gaps decodes to the same pictures): x264 streams more
// than 45 macroblocks wide then go to the picture-parallel accelerated class.
std::vector<uint8_t> WithFrameNumGapsAllowed(const std::vector<uint8_t>& stream);
