// Bit reader over one RBSP: u(n), u(1), ue(v), se(v), te(v), byte alignment and
// more_rbsp_data(). A 32-bit cache is refilled 16 bits at a time.
//
// Every byte read here comes from outside, so the refill never loads a byte at or
// beyond start + length: past the end it loads zeros. A read that consumes bits past
// the end, or an Exp-Golomb code that is too long, is recorded and reported by
// ExpGolomb_Parser::Overrun(); the syntax parsers check it and refuse the unit or fail
// the slice.
#pragma once

#include <cstdint>

struct StreamReader {
    const uint8_t* start = nullptr;  // first byte of the buffer
    uint32_t length = 0;             // buffer length in bytes
    const uint8_t* next = nullptr;   // next byte to load into the cache
    uint32_t cache = 0;              // unread bits, bit 31 first
    int32_t valid = 0;               // valid bits in the cache (16..32 while data last)
    uint32_t bad_code = 0;           // set when an Exp-Golomb code was too long to decode
};

// The five words RestoreState copies, in this order.
struct StreamReaderState {
    uint32_t cache;
    int32_t valid;
    const uint8_t* next;
    const uint8_t* start;
    uint32_t length;
};

// Stateless: one parser object may serve any number of readers. CAVLC_Parser and
// ArithmeticDecoder derive from it.
class ExpGolomb_Parser : public StreamReader {
public:
    // Loads the first four bytes (zeros past the end) into the cache.
    static inline void InitReader(StreamReader* r) {
        const uint8_t* p = r->start;
        uint32_t c = 0;
        for (uint32_t i = 0; i < 4; ++i) c = (c << 8) | (i < r->length ? p[i] : 0u);
        r->cache = c;
        r->valid = 32;
        r->next = p + 4;
        r->bad_code = 0;
    }

    // One refill per consuming step: when fewer than 16 bits are valid, load two bytes.
    static inline void Refill(StreamReader* r) {
        if (r->valid < 16) {
            const uint8_t* p = r->next;
            // Addresses compared as integers: next runs past the end on damaged data.
            intptr_t left = intptr_t(uintptr_t(r->start) + r->length - uintptr_t(p));
            uint32_t v;
            if (left >= 2)
                v = (uint32_t(p[0]) << 8) | p[1];
            else
                v = left == 1 ? uint32_t(p[0]) << 8 : 0u;
            r->cache |= v << (16 - r->valid);
            r->valid += 16;
            r->next = p + 2;
        }
    }

    static inline void Consume(StreamReader* r, uint32_t k) {
        r->cache <<= k;  // k <= 16
        r->valid -= int32_t(k);
        Refill(r);
    }

    // u(n), 0 <= n <= 16 (0 reads nothing and gives 0).
    static inline uint32_t ReadBits(uint32_t n, StreamReader* r) {
        uint32_t v = uint32_t(uint64_t(r->cache) >> (32 - n));
        Consume(r, n);
        return v;
    }

    // u(n) for 17 <= n <= 32 as two reads.
    static inline uint32_t ReadBitsLong(uint32_t n, StreamReader* r) {
        if (n <= 16) return ReadBits(n, r);
        uint32_t hi = ReadBits(n - 16, r);
        return (hi << 16) | ReadBits(16, r);
    }

    static inline uint32_t PeekBits(StreamReader* r, uint32_t n) {
        return uint32_t(uint64_t(r->cache) >> (32 - n));
    }

    static inline uint32_t ReadBit(StreamReader* r) {
        uint32_t v = r->cache >> 31;
        Consume(r, 1);
        return v;
    }

    static inline void ByteAlign(StreamReader* r) {
        uint32_t k = uint32_t(r->valid) & 7u;
        if (k) Consume(r, k);
    }

    // Bits consumed so far.
    static inline int64_t Position(const StreamReader* r) {
        return 8 * int64_t(uintptr_t(r->next) - uintptr_t(r->start)) - r->valid;
    }

    static inline int64_t BitsLeft(const StreamReader* r) {
        return 8 * int64_t(r->length) - Position(r);
    }

    // True when a read consumed bits past the end or met an undecodable code.
    static inline bool Overrun(const StreamReader* r) {
        return r->bad_code != 0 || Position(r) > 8 * int64_t(r->length);
    }

    static inline uint32_t MoreRbspData(StreamReader* r) {
        int64_t remaining = BitsLeft(r);
        if (remaining <= 0) return 0;
        if (remaining > 8) return 1;
        uint32_t top = (r->cache >> (32 - uint32_t(remaining))) << (8 - uint32_t(remaining));
        return top == 0x80 ? 0u : 1u;
    }

    // Leading zero bits among the top 16 of x (16 when they are all zero). Counted, not
    // looked up: a table read once per macroblock code misses as often as not.
    static inline uint32_t CountLeadingZeros(uint32_t x) { return uint32_t(__builtin_clz(x | 0x8000u)); }

    // ue(v) with up to 16 leading zeros; a longer code marks the reader and gives
    // 0xFFFFFFFF, which every caller's range check refuses.
    static inline uint32_t ReadUe(StreamReader* r) {
        uint32_t c = r->cache;
        if (c >= 0x08000000u) {
            uint32_t len = 2 * uint32_t(__builtin_clz(c)) + 1;
            uint32_t v = (c >> (32 - len)) - 1;
            Consume(r, len);
            return v;
        }
        return ReadUeSlow(r);
    }

    static uint32_t ReadUeSlow(StreamReader* r);

    // ue(v) whose first 16 bits are zero (16 to 31 leading zeros).
    static uint32_t ReadUeLong(StreamReader* r);

    static inline int32_t ReadSe(StreamReader* r) {
        uint32_t c = r->cache;
        if (c >= 0x08000000u) {
            // The code's value is codeNum + 1: odd for the negative values and zero.
            uint32_t len = 2 * uint32_t(__builtin_clz(c)) + 1;
            uint32_t m = c >> (32 - len);
            uint32_t negate = 0u - (m & 1);
            Consume(r, len);
            return int32_t(((m >> 1) ^ negate) - negate);
        }
        uint32_t k = ReadUeSlow(r);
        return (k & 1) ? int32_t((k >> 1) + 1) : -int32_t(k >> 1);
    }

    // se(v) over the whole 32-bit range (up to 31 leading zeros): the order-count
    // deltas and offsets, whose values reach beyond 2^16.
    static inline int32_t ReadSeLong(StreamReader* r) {
        const uint32_t k = PeekBits(r, 16) == 0 ? ReadUeLong(r) : ReadUe(r);
        return int32_t((k & 1) ? int64_t(k >> 1) + 1 : -int64_t(k >> 1));
    }

    static inline uint32_t ReadTe(StreamReader* r, uint32_t max) {
        if (max < 2) return 1 - ReadBit(r);
        return ReadUe(r);
    }

    // ue(v) whose first 1 bit lies among the next 8 bits (callers guarantee it; an
    // all-zero byte reads as the 17-bit code and is refused by the caller's table bound).
    static inline uint32_t ReadUeShort(StreamReader* r) {
        uint32_t c = r->cache;
        uint32_t z = uint32_t(__builtin_clz(c | 0x00800000u));  // at most 8
        if (z == 8) return ReadUeSlow(r);
        uint32_t len = 2 * z + 1;
        uint32_t v = (c >> (32 - len)) - 1;
        Consume(r, len);
        return v;
    }

    static inline void SaveState(const StreamReader* r, StreamReaderState* s) {
        s->cache = r->cache;
        s->valid = r->valid;
        s->next = r->next;
        s->start = r->start;
        s->length = r->length;
    }

    static inline void RestoreState(StreamReader* r, const StreamReaderState* s) {
        r->cache = s->cache;
        r->valid = s->valid;
        r->next = s->next;
        r->start = s->start;
        r->length = s->length;
    }
};
