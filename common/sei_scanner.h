// SEI messages of interest to the decoders: film-grain characteristics and ATSC
// ("GA94") caption user data.
#pragma once

#include <cstdint>

class SeiScanner {
public:
    void Reset();
    // sei points at the first byte after the NAL header of an SEI unit whose
    // emulation-prevention bytes are still in place; they are removed in place (the bytes
    // after the new end are left as they were).
    void Scan(uint8_t* sei, uint32_t length);
    // The three flags; the captions flag is cleared.
    void GetFlags(uint32_t* grain, uint32_t* cancel, uint32_t* captions);

private:
    uint32_t unused_ = 0;
    uint32_t grain_present_ = 0;  // a film_grain_characteristics message was seen
    uint32_t grain_cancel_ = 0;   // its film_grain_characteristics_cancel_flag
    uint32_t captions_ = 0;       // GA94 caption user data was seen
};

// sei points at the NAL header byte of an SEI unit without emulation-prevention bytes.
// Copies the caption bytes of the first GA94 message into out (at most max bytes) and
// stores their number in *count; *count and out are untouched when there is none.
void ExtractCcData(const uint8_t* sei, uint32_t length, uint8_t* out, uint32_t max,
                   uint32_t* count);
