// Process-wide read-only tables of CAVLC residual decoding and of the coded_block_pattern
// mapping. The three code tables are what CAVLC_Parser builds its lookup tables from;
// the others are looked up directly while a block is decoded.
#pragma once

#include <cstdint>

// coeff_token codes by nC class (0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, 8 <= nC) and
// symbol 4 * TotalCoeff + TrailingOnes: length in bits (0 = no code) and the code
// value right-aligned.
struct CoeffTokenCodes {
    uint8_t lengths[4][68];
    uint8_t codes[4][68];
};

// coeff_token codes of 4:2:0 chroma DC (nC = -1), symbol 4 * TotalCoeff + TrailingOnes.
struct ChromaDcCoeffTokenCodes {
    uint8_t lengths[20];
    uint8_t codes[20];
};

// total_zeros codes of 4x4 blocks, [tzVlcIndex - 1][total_zeros].
struct TotalZerosCodes {
    uint8_t lengths[15][16];
    uint8_t codes[15][16];
};

extern const CoeffTokenCodes CoeffTokenCodeTable;
extern const ChromaDcCoeffTokenCodes ChromaDcCoeffTokenCodeTable;
extern const TotalZerosCodes TotalZerosCodeTable;

// coeff_token of the four nC classes in one table of 16-bit entries, small enough to stay
// in the cache between blocks: class c starts at entries[first[c]], its first level
// indexed by the next 8 bits, its sub-tables behind. An entry is (length << 8) | symbol
// for a code of that many bits (counted after the first level in a sub-table);
// kCoeffTokenLonger | (n << 11) | s for a longer code whose next n bits index the
// sub-table at first[c] + 256 + s; 0 where no code starts.
constexpr uint32_t kCoeffTokenLonger = 0x8000;
constexpr int kCoeffTokenClasses = 4;
constexpr int kCoeffTokenLookupSize = 1388;
struct alignas(64) CoeffTokenLookupRows {
    uint16_t entries[kCoeffTokenLookupSize];
    uint16_t first[kCoeffTokenClasses + 1];  // first[4]: the end of class 3
};
extern const CoeffTokenLookupRows CoeffTokenLookupTable;

// coeff_token of 4:2:0 chroma DC (its codes are complete and at most 8 bits long, so
// every entry holds one): (length - 1) << 5 | symbol. Only the codes that begin with 000
// need more than three bits, so the entries of the other codes are indexed by the first
// three bits (1 to 7) and those of 000 by the five after them (8 to 39): one cache line,
// where a table of every 8-bit pattern took four and missed on one chroma DC block in
// five.
constexpr int kChromaDcCoeffTokenEntries = 40;
struct alignas(64) ChromaDcCoeffTokenLookupRows {
    uint8_t entries[kChromaDcCoeffTokenEntries];  // entry 0 unused
};
extern const ChromaDcCoeffTokenLookupRows ChromaDcCoeffTokenLookupTable;

// The entry of the next eight bits.
constexpr uint32_t ChromaDcCoeffTokenIndex(uint32_t next8) { return next8 >= 32 ? next8 >> 5 : 8 + next8; }

// The first entry of the coeff_token class of nC from the sum of the two neighbour
// counts (64 for a missing neighbour, entropy/cavlc_nc.h; at most 128), indexed by the
// sum's low byte, so no cache content reads past it: nC and its class in one lookup.
struct CoeffTokenFirstRows {
    uint16_t first[256];
};
extern const CoeffTokenFirstRows CoeffTokenFirstBySum;

// total_zeros of 4x4 blocks by TotalCoeff (tzVlcIndex, 1 to 15) in one byte table of
// about 1 KB, small enough to stay in the cache between blocks: the row of TotalCoeff t
// starts at entries[rows[t].first] and is indexed by the next 64 - rows[t].shift bits
// (its longest code); an entry is (length << 4) | total_zeros, 0 where no code starts.
constexpr int kTotalZerosLookupSize = 1038;
struct alignas(64) TotalZerosLookupRows {
    struct Row {
        uint16_t first;
        uint8_t shift;
    };
    Row rows[16];  // row 0 unused
    uint8_t entries[kTotalZerosLookupSize];
};
extern const TotalZerosLookupRows TotalZerosLookupTable;

// coeff_token table class of nC 0 to 17.
extern const uint32_t NcClassTable[18];

// 4:2:0 chroma DC total_zeros, [TotalCoeff 1-3][next 3 bits]: (length << 4) | total_zeros.
extern const uint8_t ChromaDcTotalZerosTable[4][8];

// run_before, [zerosLeft 0-14][next 3 bits]: (length << 4) | run_before. Row 0 reads
// nothing (run 0); from row 7 on, all alike, the pattern 000 begins a longer code, marked
// kRunBeforeLonger: 000, then z zeros and a 1, is run_before 7 + z.
constexpr uint8_t kRunBeforeLonger = 0x0F;
extern const uint8_t RunBeforeTable[15][8];

// Signs of the trailing ones, [TrailingOnes t][the next three bits]: four values copied
// to levels[TotalCoeff - t - 1] ... [TotalCoeff - t + 2] whatever t is, the trailing ones
// at levels[TotalCoeff - 1] (the first of the bitstream) down to [TotalCoeff - t], 0
// elsewhere (the first entry is where the level loop stores its first level). 16-bit
// values, as the decoder keeps its levels: 256 bytes.
struct alignas(64) TrailingOnesSignRows {
    int16_t rows[4][8][4];
};
extern const TrailingOnesSignRows TrailingOnesSignTable;

// suffixLength grows after a level whose magnitude exceeds the entry of its current value.
extern const int32_t SuffixLengthThresholds[7];

// Whole levels in one lookup: level_prefix, level_suffix, the level's value and the next
// suffixLength for the next kLevelLookupBits of the stream. Rows 0-6 by suffixLength, rows
// 7 and 8 the first level after fewer than three trailing ones (its magnitude one more) at
// suffixLength 0 and 1. Two bytes an entry (5 KB in all, to stay in the cache between
// blocks): the level (magnitudes up to 64 fit), and the code's length in the low four bits
// of `step` with the next row (the next suffixLength) above them. step below 16 (the
// next row 0, all fields 0): the code is longer than the lookup or takes an escape
// (level_prefix 14 with suffixLength 0, 15 and above), and is read bit by bit. Row
// kLevelRowNone reads nothing (length 0, level 0, next row 1): the level loop of a block
// without levels runs once on it instead of being skipped.
constexpr int kLevelLookupBits = 8;
constexpr int kLevelRowNone = 9;
struct LevelLookupEntry {
    int8_t level;
    uint8_t step;  // length | next row << 4
};
struct alignas(64) LevelLookupRows {
    LevelLookupEntry rows[10][1 << kLevelLookupBits];
};
extern const LevelLookupRows LevelLookupTable;

// The LevelLookupTable row of a block's first level by its coeff_token symbol
// 4 * TotalCoeff + TrailingOnes: rows 7 and 8 after fewer than three trailing ones, with
// suffixLength 1 above ten coefficients, row 0 after three; kLevelRowNone without levels.
struct FirstLevelRows {
    uint8_t row[68];
};
extern const FirstLevelRows FirstLevelRowTable;

// coded_block_pattern by [chroma row: 0 monochrome, 1 4:2:0][codeNum][0 intra, 1 inter].
// Row 0 has entries for codeNum 0 to 15 only.
extern const uint8_t CbpCodeNumTable[2][48][2];
