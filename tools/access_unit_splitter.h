// Splits an Annex B byte stream into access units, one per primary coded picture:
// the first slice of each picture is found by comparing slice headers (clause
// 7.4.1.2.4), and the access unit begins at the first delimiter, SEI, parameter set or
// prefix unit before it (clause 7.4.1.2.3). Slices of a second view (type 20) and
// redundant slices stay with their picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteRange {
    size_t offset;
    size_t size;
};

// NAL units in order: each range starts at its 00 00 01 (a leading zero byte of a
// four-byte start code is left with the unit before) and runs to the next start code.
std::vector<ByteRange> FindNalUnits(const uint8_t* data, size_t size);

// Access units covering the whole stream, contiguous; bytes before the first start
// code belong to the first one.
std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size);

// Fixed-size pieces (the last one shorter); n = 0 gives the whole stream.
std::vector<ByteRange> SplitFixedSize(size_t size, size_t n);
