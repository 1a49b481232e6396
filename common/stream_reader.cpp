#include "common/stream_reader.h"

// Codes with 5 to 16 leading zeros. The zeros and the marker bit are consumed in two
// steps so that no step consumes more than 16 bits.
uint32_t ExpGolomb_Parser::ReadUeSlow(StreamReader* r) {
    uint32_t z = CountLeadingZeros(r->cache);  // <= 16
    if (z == 16) {
        Consume(r, 16);
        if (!(r->cache >> 31)) {  // more than 16 leading zeros
            r->bad_code = 1;
            return 0xFFFFFFFFu;
        }
        Consume(r, 1);
        uint32_t b = ReadBits(16, r);
        return 0xFFFFu + b;
    }
    Consume(r, z + 1);
    uint32_t b = ReadBits(z, r);
    return (1u << z) + b - 1;
}

uint32_t ExpGolomb_Parser::ReadUeLong(StreamReader* r) {
    Consume(r, 16);
    uint32_t zp = 0;
    while (zp < 16 && !(r->cache & (0x80000000u >> zp))) ++zp;
    if (zp == 16) {  // 32 or more leading zeros: not a decodable ue(v)
        r->bad_code = 1;
        return 0xFFFFFFFFu;
    }
    Consume(r, zp);
    uint32_t h = ReadBits(16, r);
    uint32_t l = ReadBits(zp + 1, r);
    return ((h << (zp + 1)) | l) - 1;
}
