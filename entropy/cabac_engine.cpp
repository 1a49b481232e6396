#include "entropy/cabac_engine.h"

#include "entropy/cabac_bins.h"

void ArithmeticDecoder::Init(StreamReader* reader) {
    ExpGolomb_Parser::ByteAlign(reader);
    codIRange = 510;
    held_offset = ExpGolomb_Parser::ReadBits(9, reader);
    // codIOffset 510 and 511 are forbidden: the bins that follow would be meaningless.
    stream_error = held_offset >= 510 ? 1 : 0;
}

int32_t ArithmeticDecoder::DecodeDecision(ContextState* state) {
    CabacBins e(*this);
    e.Refill();
    uint32_t bin = e.Decision(state);
    e.Store(*this);
    return int32_t(bin);
}

uint32_t ArithmeticDecoder::DecodeTerminate() {
    CabacBins e(*this);
    e.RefillByte();  // a terminate bin consumes at most one bit
    uint32_t bin = e.Terminate();
    e.Store(*this);
    return bin;
}

void CABAC_Parser::AttachBitReader(StreamReader* reader) {
    StreamReaderState s;
    ExpGolomb_Parser::SaveState(reader, &s);
    stream_start = s.start;
    stream_length = s.length;
    stream_end = s.start + s.length;
    next_byte = s.next;
    bit_count = s.valid;
    uint32_t cache = s.cache;
    // The reader loads two bytes at a time; give back the last two when they are not
    // needed so that the window never holds more than 23 unread bits.
    if (bit_count > 23) {
        next_byte -= 2;
        bit_count -= 16;
    }
    value = (bit_count ? cache >> (32 - bit_count) : 0u) + (held_offset << bit_count);
    CabacBins e(*this);
    e.Refill();
    e.Store(*this);
    stream_taken = 1;
}

void CABAC_Parser::DetachBitReader(StreamReader* reader) {
    held_offset = value >> bit_count;
    uint32_t cache = bit_count ? value << (32 - bit_count) : 0u;
    if (bit_count < 16) {
        CabacBins e(*this);
        uint32_t b0 = e.NextByte();
        uint32_t b1 = e.NextByte();
        next_byte = e.p;
        cache |= ((b0 << 8) | b1) << (16 - bit_count);
        bit_count += 16;
    }
    reader->cache = cache;
    reader->next = next_byte;
    reader->valid = bit_count;
    stream_taken = 0;
}
