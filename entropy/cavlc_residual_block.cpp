#include <algorithm>

#include "entropy/cavlc_parser.h"
#include "entropy/cavlc_tables.h"

namespace {

// 8-bit video keeps every coefficient level within -2^15 .. 2^15 - 1. A level_prefix
// above 19 always gives a larger magnitude (clause 9.2.2.1), so counting stops there and
// no level_suffix is longer than 16 bits.
constexpr int32_t kMinLevel = -32768;
constexpr int32_t kMaxLevel = 32767;
constexpr uint32_t kMaxLevelPrefix = 19;

// The block's bits are consumed: only the position moved.
inline void WriteBack(const StreamReader& r, StreamReader* reader) {
    reader->next = r.next;
    reader->cache = r.cache;
    reader->valid = r.valid;
}

}  // namespace

int CAVLC_Parser::ReadResidualBlockCavlc(StreamReader* reader, int nC, int maxNumCoeff,
                                         int block_kind, int16_t* out,
                                         const uint8_t* positions,
                                         const int32_t* scale) const {
    // The block is decoded on a copy of the reader, written back only once it is whole,
    // so a damaged block leaves the reader where the block began.
    StreamReader r = *reader;

    // coeff_token: at most two lookups.
    VlcEntry e;
    if (block_kind == kCavlcBlockChromaDc) {
        e = chroma_dc_coeff_token.entries[r.cache >> 24];
    } else {
        const VlcTable& t = coeff_token[NcClassTable[std::min(uint32_t(nC), 17u)]];
        e = t.entries[r.cache >> 24];
        if (e.length < 0) {
            uint32_t n = uint32_t(-e.length);
            Consume(&r, 8);
            e = t.entries[e.symbol + int32_t(r.cache >> (32 - n))];
        }
    }
    if (e.length <= 0) return kCavlcDamagedBlock;
    Consume(&r, uint32_t(e.length));
    const int total_coeff = e.symbol >> 2;
    const int trailing_ones = e.symbol & 3;
    if (total_coeff > maxNumCoeff) return kCavlcDamagedBlock;
    if (total_coeff == 0) {
        WriteBack(r, reader);
        return 0;
    }

    // levels[total_coeff - 1] is the first level of the bitstream (highest frequency);
    // the sign table may write two entries past total_coeff.
    int32_t levels[18];
    if (trailing_ones) {
        uint32_t signs = r.cache >> (32 - trailing_ones);
        Consume(&r, uint32_t(trailing_ones));
        const int32_t* v = TrailingOnesSignTable[trailing_ones][signs];
        levels[total_coeff - trailing_ones + 2] = v[0];
        levels[total_coeff - trailing_ones + 1] = v[1];
        levels[total_coeff - trailing_ones] = v[2];
    }

    // Remaining levels: levelCode of clause 9.2.2.1, the short codes in one lookup (rows 7
    // and 8 for the first level when it is one larger).
    const int first_level = total_coeff - trailing_ones - 1;
    uint32_t suffix_length = (total_coeff > 10 && trailing_ones < 3) ? 1 : 0;
    uint32_t row = suffix_length + (trailing_ones < 3 ? 7 : 0);
    for (int i = first_level; i >= 0; --i, row = suffix_length) {
        const LevelLookupEntry e = LevelLookupTable.rows[row][r.cache >> (32 - kLevelLookupBits)];
        if (e.length) {
            Consume(&r, e.length);
            levels[i] = e.level;
            suffix_length = e.next_suffix_length;
            continue;
        }
        uint32_t prefix = 0;
        for (;;) {
            uint32_t z = CountLeadingZeros(r.cache);
            if (z < 16) {
                prefix += z;
                Consume(&r, z + 1);
                break;
            }
            prefix += 16;
            Consume(&r, 16);
            if (prefix > kMaxLevelPrefix) return kCavlcDamagedBlock;
        }
        if (prefix > kMaxLevelPrefix) return kCavlcDamagedBlock;

        uint32_t suffix_size = suffix_length;
        if (prefix >= 15)
            suffix_size = prefix - 3;
        else if (prefix == 14 && suffix_length == 0)
            suffix_size = 4;
        int32_t level_code = int32_t(std::min(prefix, 15u) << suffix_length);
        if (suffix_size) level_code += int32_t(ReadBits(suffix_size, &r));
        if (prefix >= 15 && suffix_length == 0) level_code += 15;
        if (prefix >= 16) level_code += (1 << (prefix - 3)) - 4096;
        if (i == first_level && trailing_ones < 3) level_code += 2;

        int32_t magnitude = (level_code + 2) >> 1;
        int32_t level = (level_code & 1) ? -magnitude : magnitude;
        if (level < kMinLevel || level > kMaxLevel) return kCavlcDamagedBlock;
        levels[i] = level;

        if (suffix_length == 0) suffix_length = 1;
        if (magnitude > SuffixLengthThresholds[suffix_length]) ++suffix_length;
    }

    // total_zeros: one lookup.
    int total_zeros_value = 0;
    if (total_coeff < maxNumCoeff) {
        if (block_kind == kCavlcBlockChromaDc) {
            uint32_t v = ChromaDcTotalZerosTable[total_coeff][r.cache >> 29];
            Consume(&r, v >> 4);
            total_zeros_value = int(v & 15);
        } else {
            VlcEntry z = total_zeros[total_coeff - 1].entries[r.cache >> 23];
            if (z.length <= 0) return kCavlcDamagedBlock;
            Consume(&r, uint32_t(z.length));
            total_zeros_value = z.symbol;
        }
        if (total_coeff + total_zeros_value > maxNumCoeff) return kCavlcDamagedBlock;
    }

    // run_before: the coefficient positions, highest frequency first. Each run is checked
    // against zerosLeft, so every position stays inside the block.
    int coeff_pos[16];
    int position = total_coeff + total_zeros_value - 1;
    int zeros_left = total_zeros_value;
    coeff_pos[total_coeff - 1] = position;
    for (int k = total_coeff - 2; k >= 0; --k) {
        int run = 0;
        if (zeros_left > 0) {
            if (zeros_left <= 6) {
                uint32_t v = RunBeforeTable[zeros_left][r.cache >> 29];
                Consume(&r, v >> 4);
                run = int(v & 15);
            } else {
                uint32_t v = r.cache >> 29;
                if (v) {
                    Consume(&r, 3);
                    run = 7 - int(v);
                } else {
                    // 000 then z zeros and a 1: run_before 7 + z.
                    uint32_t z = kExpGolombTables.leading_zeros[(r.cache >> 21) & 0xFF];
                    if (z == 8) return kCavlcDamagedBlock;
                    Consume(&r, 3 + z + 1);
                    run = 7 + int(z);
                }
                if (run > zeros_left) return kCavlcDamagedBlock;
            }
            zeros_left -= run;
        }
        position -= run + 1;
        coeff_pos[k] = position;
    }

    if (block_kind == kCavlcBlockScaled) {
        for (int k = 0; k < total_coeff; ++k) {
            uint32_t idx = positions[coeff_pos[k]];
            // Wrapping 32-bit product and arithmetic shift.
            int32_t p = int32_t(uint32_t(levels[k]) * uint32_t(scale[idx]) + 32u);
            out[idx] = int16_t(p >> 6);
        }
    } else {
        for (int k = 0; k < total_coeff; ++k) out[positions[coeff_pos[k]]] = int16_t(levels[k]);
    }

    WriteBack(r, reader);
    return total_coeff;
}
