// A 64-bit window on a StreamReader's bits for decoding runs of CAVLC codes: one
// eight-byte load refills it, so the codes of a whole residual block (or of a macroblock's
// blocks) are read with one or two refills instead of one check per code.
//
// Like the reader it never loads a byte at or beyond the end of the buffer: there it
// loads zeros and still counts them, so positions past the end stay exact and
// ExpGolomb_Parser::Overrun() sees them once the window is closed.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/stream_reader.h"

struct CavlcBitWindow {
    uint64_t bits;        // unread bits, bit 63 first; below `count` zeros or the next bits
    int32_t count;        // valid bits
    const uint8_t* next;  // first byte not yet counted
    const uint8_t* end;   // one past the buffer's last byte
};

// Loads whole bytes until at least 56 bits are valid (count 56..63).
inline void FillBitWindow(CavlcBitWindow* w) {
    // Addresses compared as integers: next runs past the end on damaged data. Likely:
    // the callers' code keeps the eight-byte load in line.
    if (intptr_t(uintptr_t(w->end) - uintptr_t(w->next)) >= 8) [[likely]] {
        uint64_t v;
        std::memcpy(&v, w->next, 8);
        w->bits |= __builtin_bswap64(v) >> w->count;
        w->next += (63 - w->count) >> 3;
        w->count |= 56;
        return;
    }
    while (w->count <= 56) {
        const uint64_t byte = uintptr_t(w->next) < uintptr_t(w->end) ? *w->next : 0u;
        w->bits |= byte << (56 - w->count);
        ++w->next;
        w->count += 8;
    }
}

// The window of a reader: the reader's cache, then filled.
inline void OpenBitWindow(const StreamReader& r, CavlcBitWindow* w) {
    w->bits = uint64_t(r.cache) << 32;
    w->count = r.valid;
    w->next = r.next;
    w->end = r.start + r.length;
    FillBitWindow(w);
}

// The reader at the window's position, in the reader's own form: 16 to 32 valid bits,
// zeros below them, whole bytes beyond 32 bits handed back.
inline void CloseBitWindow(CavlcBitWindow w, StreamReader* r) {
    if (w.count < 16) FillBitWindow(&w);
    if (w.count > 32) {
        const int32_t back = (w.count - 25) >> 3;
        w.next -= back;
        w.count -= 8 * back;
    }
    r->cache = uint32_t(w.bits >> 32) & uint32_t(~(0xFFFFFFFFull >> w.count));
    r->valid = w.count;
    r->next = w.next;
}
