// Feeding a decoder object samples the way a host does: one data call per piece of a
// stream, output requests, and cuts of a stream into pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "include/qbh264vid.h"

// One piece of a stream: bytes [offset, offset + size) with the sample's time and
// skip level.
struct StreamPiece {
    size_t offset;
    size_t size;
    int64_t time;
    int32_t skip_level;
};

// The input record of a data call for bytes [data, data + size).
InputSample DataSample(const uint8_t* data, size_t size, int64_t time = -1, int32_t skip_level = 0);
// One DecodeSample data call; the output record it wrote.
SampleOutput FeedData(IVideoDecoder* decoder, const uint8_t* data, size_t size, int64_t time = -1,
                      int32_t skip_level = 0);
// One DecodeSample request call (1, 2 or 3) without sample bytes.
SampleOutput FeedRequest(IVideoDecoder* decoder, uint32_t request, uint8_t* caption_buffer = nullptr);
// Every piece in order.
void FeedPieces(IVideoDecoder* decoder, const std::vector<uint8_t>& stream, const std::vector<StreamPiece>& pieces);

// Consecutive pieces covering [0, total) with sizes drawn from [min_size, max_size]
// (seeded, so a failure repeats); piece i has time 1000 * (i + 1) and skip level i % 5.
std::vector<StreamPiece> RandomPieces(size_t total, size_t min_size, size_t max_size, uint32_t seed);
// Pieces at the given cut offsets (ascending, inside the stream), timed as above.
std::vector<StreamPiece> PiecesAt(size_t total, const std::vector<size_t>& cuts);
// The piece that holds byte offset.
const StreamPiece& PieceHolding(const std::vector<StreamPiece>& pieces, size_t offset);

// A NAL unit as a decoder receives it: its nal_unit_type and its bytes from 00 00 01 to
// the next start code (the zero byte of a four-byte start code staying with the unit
// before).
using UnitBytes = std::pair<int, std::vector<uint8_t>>;
// The units a decoder receives when the stream is decoded from its first IDR slice:
// the SPS and PPS units before that slice (replayed), then every unit from it on but
// SEI units.
std::vector<UnitBytes> UnitsFromFirstIdr(const std::vector<uint8_t>& stream);
