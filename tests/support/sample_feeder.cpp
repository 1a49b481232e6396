/*
 * Builds the records for IVideoDecoder::DecodeSample, cuts streams into pieces and works out which
 * NAL units to expect. RandomPieces and PiecesAt produce contiguous pieces whose time and skip
 * level come from Timed; FeedPieces then sends each one through FeedData and drops the output
 * records. PieceHolding leads from a byte offset back to the piece that carried it.
 */
#include "support/sample_feeder.h"

#include <algorithm>
#include <random>

#include "tools/access_unit_splitter.h"

InputSample DataSample(const uint8_t* data, size_t size, int64_t time, int32_t skip_level) {
    InputSample in{};
    in.data = data;
    in.length = uint32_t(size);
    in.start_time = time;
    in.skip_level = skip_level;
    in.duration = 400000;
    return in;
}

SampleOutput FeedData(IVideoDecoder* decoder, const uint8_t* data, size_t size, int64_t time, int32_t skip_level) {
    InputSample in = DataSample(data, size, time, skip_level);
    SampleOutput out{};
    out.request = kRequestData;
    decoder->DecodeSample(&in, &out);
    return out;
}

SampleOutput FeedRequest(IVideoDecoder* decoder, uint32_t request, uint8_t* caption_buffer) {
    InputSample in{};
    in.start_time = -1;
    in.duration = 400000;
    SampleOutput out{};
    out.request = request;
    out.caption_buffer = caption_buffer;
    decoder->DecodeSample(&in, &out);
    return out;
}

void FeedPieces(IVideoDecoder* decoder, const std::vector<uint8_t>& stream, const std::vector<StreamPiece>& pieces) {
    for (const StreamPiece& p : pieces) FeedData(decoder, stream.data() + p.offset, p.size, p.time, p.skip_level);
}

namespace {
StreamPiece Timed(size_t index, size_t offset, size_t size) {
    // Index 6 gives time 7000 and skip level 1.
    return StreamPiece{offset, size, int64_t(1000 * (index + 1)), int32_t(index % 5)};
}
}  // namespace

std::vector<StreamPiece> RandomPieces(size_t total, size_t min_size, size_t max_size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<size_t> size(min_size, max_size);
    std::vector<StreamPiece> pieces;
    for (size_t at = 0; at < total;) {
        // The last piece is cut to what is left, so it may be smaller than min_size.
        const size_t n = std::min(size(gen), total - at);
        pieces.push_back(Timed(pieces.size(), at, n));
        at += n;
    }
    return pieces;
}

std::vector<StreamPiece> PiecesAt(size_t total, const std::vector<size_t>& cuts) {
    std::vector<StreamPiece> pieces;
    size_t at = 0;
    for (size_t cut : cuts) {
        // Each cut ends one piece and starts the next: total 100 with cuts 30 and 70 gives sizes
        // 30, 40 and 30.
        pieces.push_back(Timed(pieces.size(), at, cut - at));
        at = cut;
    }
    pieces.push_back(Timed(pieces.size(), at, total - at));
    return pieces;
}

const StreamPiece& PieceHolding(const std::vector<StreamPiece>& pieces, size_t offset) {
    // This finds the first piece starting after offset, so the one before it holds the byte. With
    // pieces at 0, 10 and 25, offset 10 finds 25 and returns 10. The pieces must start at or
    // before offset, and the reference lives as long as the vector.
    auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                               [](size_t o, const StreamPiece& p) { return o < p.offset; });
    return *(it - 1);
}

std::vector<UnitBytes> UnitsFromFirstIdr(const std::vector<uint8_t>& stream) {
    std::vector<UnitBytes> units;
    bool started = false;
    for (const ByteRange& r : FindNalUnits(stream.data(), stream.size())) {
        std::vector<uint8_t> bytes(stream.begin() + long(r.offset), stream.begin() + long(r.offset + r.size));
        const int type = bytes[3] & 31;
        started = started || type == 5;
        if ((!started && (type == 7 || type == 8)) || (started && type != 6)) units.push_back({type, bytes});
    }
    return units;
}
