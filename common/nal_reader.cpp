#include "common/nal_reader.h"

#include "common/emulation_prevention.h"
#include "common/stream_reader.h"

#include <cstring>

int32_t AnnexbNALU::NextUnit(NaluRecord* rec) {
    uint8_t* p = rec->buffer;
    const uint32_t n = rec->available;
    if (!p || n == 0) return 0;

    // Start code: zero bytes ended by one non-zero byte, whatever its value.
    uint32_t i = 0;
    while (i < n && p[i] == 0) ++i;
    if (i == n) return -1;
    ++i;  // bytes up to and including the non-zero byte
    if (i == n || i < 3) return -1;
    rec->start_code_length = i;
    p[0] = p[i];  // the header byte moves to the front

    // Copy the unit forward from read index r to write index w, removing emulation
    // prevention and stopping at the next start code, found with the removal's count of
    // the zero bytes just written.
    uint32_t r = i + 1;
    uint32_t w = 1;
    EmulationPrevention ep;
    while (r < n) {
        if (ep.zeros == 0) {
            // Bytes up to the next zero byte can end no unit and hold no escape: memchr
            // finds that byte and the run moves down in one piece.
            const void* zero = std::memchr(p + r, 0, n - r);
            const uint32_t stop = zero ? uint32_t(static_cast<const uint8_t*>(zero) - p) : n;
            std::memmove(p + w, p + r, stop - r);
            w += stop - r;
            r = stop;
            if (r >= n) break;
        }
        const uint8_t b = p[r];
        if (ep.zeros >= 2 && b == 0x01) {
            // The next start code: the 00 00 01 just read is taken off the unit and the
            // read index points at it again.
            p[w++] = b;
            ++r;
            p[w - 1] = p[w - 2] = p[w - 3] = 0;
            w -= 3;
            r -= 3;
            rec->payload_length = w;
            // Bytes left between the unit's end and the start code by dropped 0x03.
            for (uint32_t k = w; k < r; ++k) p[k] = 0;
            rec->forbidden_zero_bit = p[0] >> 7;
            rec->nal_ref_idc = (p[0] >> 5) & 3;
            rec->nal_unit_type = p[0] & 31;
            return int32_t(r);
        }
        if (ep.Keep(b)) p[w++] = b;
        ++r;
    }
    rec->payload_length = w;
    for (uint32_t k = w; k < n; ++k) p[k] = 0;
    rec->forbidden_zero_bit = p[0] >> 7;
    rec->nal_ref_idc = (p[0] >> 5) & 3;
    rec->nal_unit_type = p[0] & 31;
    return int32_t(n);
}

bool InitRbspReader(const uint8_t* unit, uint32_t payload_length, StreamReader* r) {
    if (!unit) return false;
    const uint32_t length = StripTrailingZeros(unit, payload_length);
    if (length < 2) return false;
    r->start = unit + 1;
    r->length = length - 1;
    ExpGolomb_Parser::InitReader(r);
    return true;
}

uint32_t StripTrailingZeros(const uint8_t* unit, uint32_t length) {
    while (length > 0 && unit[length - 1] == 0) --length;
    return length;
}
