// The software road's pictures of a stream with the in-loop filter left out of every
// slice (the decoder's test hook), in full quality: the pictures an accelerator makes
// from macroblock buffers, which carry no deblocking data. The reference for streams
// that no other decoder can decode without the filter (slice groups, arbitrary slice
// order).
#pragma once

#include <cstdint>
#include <vector>

#include "support/sw_feeder.h"

// The pictures in output order, each with its MD5; empty when no decoder could be made.
std::vector<FedPicture> DecodeWithoutLoopFilter(const std::vector<uint8_t>& stream);
