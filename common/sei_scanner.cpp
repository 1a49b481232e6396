#include "common/sei_scanner.h"

#include <cstring>

#include "common/emulation_prevention.h"

namespace {

// One sei_message header (clause 7.3.2.3.1) at *pos: payloadType and payloadSize, each
// 255 per 0xFF byte plus the first other byte. Returns false when the data end inside
// the header (the values read so far are then in type and size).
bool ReadMessageHeader(const uint8_t* d, uint32_t length, uint32_t* pos, uint32_t* type,
                       uint32_t* size) {
    uint32_t p = *pos;
    uint32_t* fields[2] = {type, size};
    for (uint32_t* f : fields) {
        *f = 0;
        while (p < length && d[p] == 0xFF) {
            *f += 255;
            ++p;
        }
        if (p >= length) {
            *pos = p;
            return false;
        }
        *f += d[p++];
    }
    *pos = p;
    return true;
}

bool IsGa94(const uint8_t* p) { return std::memcmp(p, "GA94", 4) == 0; }

constexpr uint32_t kPayloadUserDataRegistered = 4;
constexpr uint32_t kPayloadUserDataUnregistered = 5;
constexpr uint32_t kPayloadFilmGrain = 19;
constexpr uint32_t kUuidBytes = 16;

}  // namespace

void SeiScanner::Reset() {
    grain_present_ = 0;
    grain_cancel_ = 0;
    captions_ = 0;
}

void SeiScanner::Scan(uint8_t* sei, uint32_t length) {
    if (!sei) return;
    length = RemoveEmulationPrevention(sei, length, sei, length);  // in place

    grain_present_ = 0;
    grain_cancel_ = 0;
    uint32_t pos = 0;
    while (pos + 1 < length) {
        uint32_t type, size;
        if (!ReadMessageHeader(sei, length, &pos, &type, &size)) break;
        const uint32_t left = length - pos;  // bytes from the payload start
        if (type == kPayloadFilmGrain) {
            if (left > 0) {
                grain_present_ = 1;
                grain_cancel_ = sei[pos] >> 7;
            }
        } else if (type == kPayloadUserDataUnregistered) {
            if (left > kUuidBytes + 4 && IsGa94(sei + pos + kUuidBytes)) captions_ = 1;
        } else if (type == kPayloadUserDataRegistered) {
            if (left > 8 && IsGa94(sei + pos + 3)) captions_ = 1;
        }
        if (size >= left) break;
        pos += size;
    }
}

void SeiScanner::GetFlags(uint32_t* grain, uint32_t* cancel, uint32_t* captions) {
    if (grain) *grain = grain_present_;
    if (cancel) *cancel = grain_cancel_;
    if (captions) *captions = captions_;
    captions_ = 0;
}

void ExtractCcData(const uint8_t* sei, uint32_t length, uint8_t* out, uint32_t max,
                   uint32_t* count) {
    if (!sei || !out || !count) return;
    uint32_t pos = 1;  // after the NAL header byte
    while (pos + 1 < length) {
        uint32_t type, size;
        if (!ReadMessageHeader(sei, length, &pos, &type, &size)) return;
        const uint32_t left = length - pos;
        if (type == kPayloadUserDataUnregistered && left > kUuidBytes + 4 &&
            IsGa94(sei + pos + kUuidBytes)) {
            // From after "GA94" to the end of the unit, without the rbsp stop byte.
            const uint8_t* src = sei + pos + kUuidBytes + 4;
            uint32_t n = left - kUuidBytes - 4;
            if (src[n - 1] == 0x80) --n;
            if (n > max) n = max;
            std::memcpy(out, src, n);
            *count = n;
            return;
        }
        if (type == kPayloadUserDataRegistered && size > 8 && left > 8 && IsGa94(sei + pos + 3)) {
            // payloadSize - 3 bytes from "GA94" on, the identifier included.
            const uint8_t* src = sei + pos + 3;
            uint32_t n = size - 3;
            if (n > left - 3) n = left - 3;
            if (n > max) n = max;
            std::memcpy(out, src, n);
            *count = n;
            return;
        }
        if (size >= left) return;
        pos += size;
    }
}
