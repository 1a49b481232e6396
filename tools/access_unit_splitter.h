// Splits an Annex B byte stream into access units, one per primary coded picture:
// the first slice of each picture is found by comparing slice headers (clause
// 7.4.1.2.4), and the access unit begins at the first delimiter, SEI, parameter set or
// prefix unit before it (clause 7.4.1.2.3). Slices of a second view (type 20) and
// redundant slices stay with their picture.
//
// AccessUnitSplitter takes the stream in pieces of any size and keeps only the access
// unit being gathered, so memory stays bounded for any stream length; the functions
// below it split a stream held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/sequence_facts.h"

struct ByteRange {
    size_t offset;
    size_t size;
};

class AccessUnitSplitter {
public:
    // Called with each access unit, in stream order; the bytes are valid during the call.
    // field: its first slice codes a single field.
    using Sink = std::function<void(const uint8_t* data, size_t size, bool field)>;

    // An access unit that grows beyond max_unit bytes (damaged or non-H.264 input) is
    // handed on in pieces of about that size; 0 means no limit.
    explicit AccessUnitSplitter(Sink sink, size_t max_unit = size_t(4) << 20);
    ~AccessUnitSplitter();
    AccessUnitSplitter(const AccessUnitSplitter&) = delete;
    AccessUnitSplitter& operator=(const AccessUnitSplitter&) = delete;

    void Push(const uint8_t* data, size_t size);
    // Hands on the last access unit.
    void Finish();

    // Start codes seen so far.
    uint64_t nal_units() const { return nal_units_; }
    // What the latest sequence parameter set says (valid = false before the first).
    const SequenceFacts& sequence() const { return sequence_; }

private:
    struct State;
    void Scan();
    void ProcessUnit(size_t begin, size_t end);
    void Cut(size_t at);

    Sink sink_;
    size_t max_unit_;
    std::vector<uint8_t> buf_;  // stream bytes from base_ on: the access unit being gathered
    size_t base_ = 0;           // stream offset of buf_[0]
    size_t emitted_ = 0;        // stream offset of the first byte not handed on
    size_t scan_ = 0;           // stream offset where the start-code search goes on
    size_t unit_ = SIZE_MAX;    // stream offset of the open unit's start code, if any
    bool unit_done_ = false;    // the open unit's header has been read already
    bool pending_field_ = false;
    uint64_t nal_units_ = 0;
    SequenceFacts sequence_;
    State* state_;
};

// NAL units in order: each range starts at its 00 00 01 (a leading zero byte of a
// four-byte start code is left with the unit before) and runs to the next start code.
std::vector<ByteRange> FindNalUnits(const uint8_t* data, size_t size);

// Access units covering the whole stream, contiguous; bytes before the first start
// code belong to the first one.
std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size);

// Fixed-size pieces (the last one shorter); n = 0 gives the whole stream.
std::vector<ByteRange> SplitFixedSize(size_t size, size_t n);
