#include "common/stream_reader.h"

constexpr ExpGolombTables::ExpGolombTables() : leading_zeros(), se9() {
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t n = 0;
        for (unsigned m = 0x80; m && !(b & m); m >>= 1) ++n;
        leading_zeros[b] = n;
    }
    for (unsigned i = 16; i < 512; ++i) {
        unsigned z = 0;
        while (!(i & (0x100u >> z))) ++z;
        unsigned k = (i >> (8 - 2 * z)) - 1;
        se9[i] = int8_t((k & 1) ? int(k + 1) / 2 : -int(k / 2));
    }
}

constexpr ExpGolombTables kExpGolombTables;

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
