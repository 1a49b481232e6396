// The primary coded frames of a stream as its slice headers describe them: whether
// each is a reference picture, in output order. For frame streams with picture order
// count types 0 and 2 (the types the corpus's frame streams use).
#pragma once

#include <cstdint>
#include <vector>

struct StreamPicture {
    int decode_index;
    int idr_period;  // pictures are output period by period (no_output_of_prior_pics 0)
    int32_t poc;
    bool reference;
};

// Pictures in output order; empty when the stream uses something else (fields, POC
// type 1, a parameter set that does not decode).
std::vector<StreamPicture> PicturesInOutputOrder(const std::vector<uint8_t>& stream);
