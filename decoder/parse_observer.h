// A window on the software decoder's parse for tests that drive another decoding road
// from it (the test accelerators' buffer filler) or compare another road with it: the
// calling thread reports each picture it hands to the workers, a worker each slice
// header it has read and each macroblock it has parsed. The product never sets one.
#pragma once

#include <cstdint>

class H264Decoder;
struct DecoderThreadContext;

class ParseObserver {
public:
    virtual ~ParseObserver() = default;
    // The calling thread, holding DpbLock, once the picture has its entry, its order
    // counts and the reference marks of the pictures before it (gap frames included).
    virtual void PictureQueued(const H264Decoder& decoder, const DecoderThreadContext& ctx) = 0;
    // A worker, once the slice header is read: the reader stands at slice_data(), the
    // context holds the slice's lists, weights and header words.
    virtual void SliceHeaderRead(const H264Decoder& decoder, const DecoderThreadContext& ctx) = 0;
    // A worker, once the macroblock at mb_addr is parsed and before it is reconstructed:
    // its record and the context's macroblock cache (the dequantised coefficients, the
    // intra modes) hold what the parse gave it.
    virtual void MacroblockParsed(const H264Decoder& decoder, const DecoderThreadContext& ctx,
                                  uint32_t mb_addr) {}
};
