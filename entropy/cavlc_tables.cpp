/*
 * Turns the CAVLC codes, written as bit strings, into lookup tables at compile time, so that the
 * decoder finds a code by indexing with the next bits. The strings first become lengths and
 * values, from which the coeff_token and total_zeros lookups are expanded: a code shorter than the
 * index fills every entry that starts with it. Level, sign and first-row tables are computed by
 * rule instead. An entry left at zero marks a pattern that the lookup does not resolve. Definition
 * order matters, because a constexpr table can only be built from those above it.
 */
#include "entropy/cavlc_tables.h"

#include <algorithm>

#include "entropy/cavlc_nc.h"

// The code tables are written below as the standard prints them, bit strings with
// optional spaces; constexpr helpers turn them into lengths and right-aligned values, so
// that the transcription can be read against the standard line by line.

namespace {

// Counts only the characters 0 and 1, so the grouping spaces do not matter. A null pointer gives
// length 0, which the lookup builders below take to mean that there is no code.
constexpr uint8_t CodeLength(const char* s) {
    uint8_t n = 0;
    for (; s && *s; ++s)
        if (*s == '0' || *s == '1') ++n;
    return n;
}

// Leading zeros are lost here, so a value names a code only together with its length: "0001 01"
// and "0101" both give 5, once in 6 bits and once in 4.
constexpr uint32_t CodeValue(const char* s) {
    uint32_t v = 0;
    for (; s && *s; ++s)
        if (*s == '0' || *s == '1') v = (v << 1) | uint32_t(*s - '0');
    return v;
}

// Every code must fit the byte that holds its value.
constexpr uint8_t CodeByte(const char* s) {
    // A byte is enough for codes of up to 16 bits because the long ones begin with zeros: 0000
    // 0000 0000 1111 is just 15.
    uint32_t v = CodeValue(s);
    return v < 256 ? uint8_t(v) : throw "code value does not fit in a byte";
}

// Columns 0 to 3 of code feed the four nC classes and column 4 the chroma DC table. A null pointer
// in column 4 marks the pairs with more than four coefficients, which a chroma DC block cannot
// hold.
struct CoeffTokenRow {
    uint8_t trailing_ones;
    uint8_t total_coeff;
    // 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, 8 <= nC, nC = -1
    const char* code[5];
};

// Table 9-5: coeff_token -> (TrailingOnes, TotalCoeff), one row per pair as in the standard.
// The nC = -2 column (4:2:2 chroma DC) is not used by the accepted profiles.
constexpr CoeffTokenRow kCoeffTokenRows[] = {
    {0, 0, {"1", "11", "1111", "0000 11", "01"}},
    {0, 1, {"0001 01", "0010 11", "0011 11", "0000 00", "0001 11"}},
    {1, 1, {"01", "10", "1110", "0000 01", "1"}},
    {0, 2, {"0000 0111", "0001 11", "0010 11", "0001 00", "0001 00"}},
    {1, 2, {"0001 00", "0011 1", "0111 1", "0001 01", "0001 10"}},
    {2, 2, {"001", "011", "1101", "0001 10", "001"}},
    {0, 3, {"0000 0011 1", "0000 111", "0010 00", "0010 00", "0000 11"}},
    {1, 3, {"0000 0110", "0010 10", "0110 0", "0010 01", "0000 011"}},
    {2, 3, {"0000 101", "0010 01", "0111 0", "0010 10", "0000 010"}},
    {3, 3, {"0001 1", "0101", "1100", "0010 11", "0001 01"}},
    {0, 4, {"0000 0001 11", "0000 0111", "0001 111", "0011 00", "0000 10"}},
    {1, 4, {"0000 0011 0", "0001 10", "0101 0", "0011 01", "0000 0011"}},
    {2, 4, {"0000 0101", "0001 01", "0101 1", "0011 10", "0000 0010"}},
    {3, 4, {"0000 11", "0100", "1011", "0011 11", "0000 000"}},
    {0, 5, {"0000 0000 111", "0000 0100", "0001 011", "0100 00", nullptr}},
    {1, 5, {"0000 0001 10", "0000 110", "0100 0", "0100 01", nullptr}},
    {2, 5, {"0000 0010 1", "0000 101", "0100 1", "0100 10", nullptr}},
    {3, 5, {"0000 100", "0011 0", "1010", "0100 11", nullptr}},
    {0, 6, {"0000 0000 0111 1", "0000 0011 1", "0001 001", "0101 00", nullptr}},
    {1, 6, {"0000 0000 110", "0000 0110", "0011 10", "0101 01", nullptr}},
    {2, 6, {"0000 0001 01", "0000 0101", "0011 01", "0101 10", nullptr}},
    {3, 6, {"0000 0100", "0010 00", "1001", "0101 11", nullptr}},
    {0, 7, {"0000 0000 0101 1", "0000 0001 111", "0001 000", "0110 00", nullptr}},
    {1, 7, {"0000 0000 0111 0", "0000 0011 0", "0010 10", "0110 01", nullptr}},
    {2, 7, {"0000 0000 101", "0000 0010 1", "0010 01", "0110 10", nullptr}},
    {3, 7, {"0000 0010 0", "0001 00", "1000", "0110 11", nullptr}},
    {0, 8, {"0000 0000 0100 0", "0000 0001 011", "0000 1111", "0111 00", nullptr}},
    {1, 8, {"0000 0000 0101 0", "0000 0001 110", "0001 110", "0111 01", nullptr}},
    {2, 8, {"0000 0000 0110 1", "0000 0001 101", "0001 101", "0111 10", nullptr}},
    {3, 8, {"0000 0001 00", "0000 100", "0110 1", "0111 11", nullptr}},
    {0, 9, {"0000 0000 0011 11", "0000 0000 1111", "0000 1011", "1000 00", nullptr}},
    {1, 9, {"0000 0000 0011 10", "0000 0001 010", "0000 1110", "1000 01", nullptr}},
    {2, 9, {"0000 0000 0100 1", "0000 0001 001", "0001 010", "1000 10", nullptr}},
    {3, 9, {"0000 0000 100", "0000 0010 0", "0011 00", "1000 11", nullptr}},
    {0, 10, {"0000 0000 0010 11", "0000 0000 1011", "0000 0111 1", "1001 00", nullptr}},
    {1, 10, {"0000 0000 0010 10", "0000 0000 1110", "0000 1010", "1001 01", nullptr}},
    {2, 10, {"0000 0000 0011 01", "0000 0000 1101", "0000 1101", "1001 10", nullptr}},
    {3, 10, {"0000 0000 0110 0", "0000 0001 100", "0001 100", "1001 11", nullptr}},
    {0, 11, {"0000 0000 0001 111", "0000 0000 1000", "0000 0101 1", "1010 00", nullptr}},
    {1, 11, {"0000 0000 0001 110", "0000 0000 1010", "0000 0111 0", "1010 01", nullptr}},
    {2, 11, {"0000 0000 0010 01", "0000 0000 1001", "0000 1001", "1010 10", nullptr}},
    {3, 11, {"0000 0000 0011 00", "0000 0001 000", "0000 1100", "1010 11", nullptr}},
    {0, 12, {"0000 0000 0001 011", "0000 0000 0111 1", "0000 0100 0", "1011 00", nullptr}},
    {1, 12, {"0000 0000 0001 010", "0000 0000 0111 0", "0000 0101 0", "1011 01", nullptr}},
    {2, 12, {"0000 0000 0001 101", "0000 0000 0110 1", "0000 0110 1", "1011 10", nullptr}},
    {3, 12, {"0000 0000 0010 00", "0000 0000 1100", "0000 1000", "1011 11", nullptr}},
    {0, 13, {"0000 0000 0000 1111", "0000 0000 0101 1", "0000 0011 01", "1100 00", nullptr}},
    {1, 13, {"0000 0000 0000 001", "0000 0000 0101 0", "0000 0011 1", "1100 01", nullptr}},
    {2, 13, {"0000 0000 0001 001", "0000 0000 0100 1", "0000 0100 1", "1100 10", nullptr}},
    {3, 13, {"0000 0000 0001 100", "0000 0000 0110 0", "0000 0110 0", "1100 11", nullptr}},
    {0, 14, {"0000 0000 0000 1011", "0000 0000 0011 1", "0000 0010 01", "1101 00", nullptr}},
    {1, 14, {"0000 0000 0000 1110", "0000 0000 0010 11", "0000 0011 00", "1101 01", nullptr}},
    {2, 14, {"0000 0000 0000 1101", "0000 0000 0011 0", "0000 0010 11", "1101 10", nullptr}},
    {3, 14, {"0000 0000 0001 000", "0000 0000 0100 0", "0000 0010 10", "1101 11", nullptr}},
    {0, 15, {"0000 0000 0000 0111", "0000 0000 0010 01", "0000 0001 01", "1110 00", nullptr}},
    {1, 15, {"0000 0000 0000 1010", "0000 0000 0010 00", "0000 0010 00", "1110 01", nullptr}},
    {2, 15, {"0000 0000 0000 1001", "0000 0000 0010 10", "0000 0001 11", "1110 10", nullptr}},
    {3, 15, {"0000 0000 0000 1100", "0000 0000 0000 1", "0000 0001 10", "1110 11", nullptr}},
    {0, 16, {"0000 0000 0000 0100", "0000 0000 0001 11", "0000 0000 01", "1111 00", nullptr}},
    {1, 16, {"0000 0000 0000 0110", "0000 0000 0001 10", "0000 0001 00", "1111 01", nullptr}},
    {2, 16, {"0000 0000 0000 0101", "0000 0000 0001 01", "0000 0000 11", "1111 10", nullptr}},
    {3, 16, {"0000 0000 0000 1000", "0000 0000 0001 00", "0000 0000 10", "1111 11", nullptr}},
};

// Table 9-7 and Table 9-8: total_zeros of 4x4 blocks, one line per tzVlcIndex (1 to 15),
// entries in order of total_zeros from 0.
constexpr const char* kTotalZerosCodes[15][16] = {
    {"1", "011", "010", "0011", "0010", "0001 1", "0001 0", "0000 11", "0000 10", "0000 011",
     "0000 010", "0000 0011", "0000 0010", "0000 0001 1", "0000 0001 0", "0000 0000 1"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "0001 1", "0001 0",
     "0000 11", "0000 10", "0000 01", "0000 00"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "0001 1", "0001 0",
     "0000 01", "0000 1", "0000 00"},
    {"0001 1", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "0001 0",
     "0000 1", "0000 0"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "0000 1", "0001",
     "0000 0"},
    {"0000 01", "0000 1", "111", "110", "101", "100", "011", "010", "0001", "001", "0000 00"},
    {"0000 01", "0000 1", "101", "100", "011", "11", "010", "0001", "001", "0000 00"},
    {"0000 01", "0001", "0000 1", "011", "11", "10", "010", "001", "0000 00"},
    {"0000 01", "0000 00", "0001", "11", "10", "001", "01", "0000 1"},
    {"0000 1", "0000 0", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"},
    {"0000", "0001", "01", "1", "001"},
    {"000", "001", "1", "01"},
    {"00", "01", "1"},
    {"0", "1"},
};

// Indexes the codes by class and by symbol, 4 * TotalCoeff + TrailingOnes: 5 coefficients with 3
// trailing ones are symbol 23, and the largest symbol is 67. DecodeBlock splits the symbol again
// with >> 2 and & 3, so both sides must keep this packing. Impossible pairs, such as 1 coefficient
// with 2 trailing ones (symbol 6), keep length 0.
constexpr CoeffTokenCodes BuildCoeffTokenCodes() {
    CoeffTokenCodes t{};
    for (const CoeffTokenRow& row : kCoeffTokenRows) {
        int symbol = 4 * row.total_coeff + row.trailing_ones;
        for (int c = 0; c < 4; ++c) {
            t.lengths[c][symbol] = CodeLength(row.code[c]);
            t.codes[c][symbol] = CodeByte(row.code[c]);
        }
    }
    return t;
}

constexpr ChromaDcCoeffTokenCodes BuildChromaDcCoeffTokenCodes() {
    ChromaDcCoeffTokenCodes t{};
    for (const CoeffTokenRow& row : kCoeffTokenRows) {
        // Only TotalCoeff 0 to 4 pass, so the symbol stays at or below 4 * 4 + 3 = 19, the range
        // that BuildChromaDcCoeffTokenLookup walks.
        if (!row.code[4]) continue;
        int symbol = 4 * row.total_coeff + row.trailing_ones;
        t.lengths[symbol] = CodeLength(row.code[4]);
        t.codes[symbol] = CodeByte(row.code[4]);
    }
    return t;
}

// Row i belongs to TotalCoeff i + 1. The more coefficients a block has, the fewer zeros fit, so
// later rows have fewer strings; the rest are null pointers and get length 0.
constexpr TotalZerosCodes BuildTotalZerosCodes() {
    TotalZerosCodes t{};
    for (int i = 0; i < 15; ++i)
        for (int z = 0; z < 16; ++z) {
            t.lengths[i][z] = CodeLength(kTotalZerosCodes[i][z]);
            t.codes[i][z] = CodeByte(kTotalZerosCodes[i][z]);
        }
    return t;
}

}  // namespace

namespace {

// constexpr: a code that does not fit its byte stops the build instead of throwing at
// start-up.
constexpr CoeffTokenCodes kBuiltCoeffTokenCodes = BuildCoeffTokenCodes();
constexpr ChromaDcCoeffTokenCodes kBuiltChromaDcCoeffTokenCodes = BuildChromaDcCoeffTokenCodes();
constexpr TotalZerosCodes kBuiltTotalZerosCodes = BuildTotalZerosCodes();

}  // namespace

// constinit rejects any initialiser that would have to run at start-up, so code that runs before
// main can already read these tables.
constinit const CoeffTokenCodes CoeffTokenCodeTable = kBuiltCoeffTokenCodes;
constinit const ChromaDcCoeffTokenCodes ChromaDcCoeffTokenCodeTable = kBuiltChromaDcCoeffTokenCodes;
constinit const TotalZerosCodes TotalZerosCodeTable = kBuiltTotalZerosCodes;

// Clause 9.2.1: the nC ranges of Table 9-5.
constexpr uint32_t NcClassTable[18] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

namespace {

// DecodeBlock peeks 8 bits for its first lookup and adds 256 to reach the second level, so this
// width cannot be changed here alone.
constexpr int kCoeffTokenFirstBits = 8;

// One class of CoeffTokenLookupTable at entries[first]; returns the entries it takes.
constexpr int BuildCoeffTokenClass(CoeffTokenLookupRows& t, int first, const uint8_t* lengths, const uint8_t* codes,
                                   int symbols) {
    constexpr int kFirst = 1 << kCoeffTokenFirstBits;
    int sub_bits[kFirst] = {};  // per first-level pattern: the most bits any code has after it
    for (int s = 0; s < symbols; ++s) {
        const int length = lengths[s];
        if (length > kCoeffTokenFirstBits) {
            // The first 8 bits of the code: 0000 0001 10 has value 6 and length 10, so its prefix
            // is 6 >> 2 = 1, with 2 bits left for the second level.
            const int prefix = codes[s] >> (length - kCoeffTokenFirstBits);
            sub_bits[prefix] = std::max(sub_bits[prefix], length - kCoeffTokenFirstBits);
        }
    }
    if (first + kFirst > kCoeffTokenLookupSize) throw "coeff_token classes overflow their table";
    for (int s = 0; s < symbols; ++s) {
        const int length = lengths[s];
        if (length == 0 || length > kCoeffTokenFirstBits) continue;
        // A short code is moved to the top of the 8-bit index and fills all patterns of the bits
        // below it. In class 0 the code 01 (symbol 5) has base 1 << 6 = 64 and fills entries 64 to
        // 127 with 0x205, length 2 above the symbol.
        const int base = codes[s] << (kCoeffTokenFirstBits - length);
        for (int k = 0; k < (1 << (kCoeffTokenFirstBits - length)); ++k)
            t.entries[first + base + k] = uint16_t(length << 8 | s);
    }
    // The second-level tables follow the 256 first-level entries in order of prefix, each sized
    // for the longest code behind its prefix.
    int used = kFirst;
    for (int p = 0; p < kFirst; ++p) {
        const int n = sub_bits[p];
        if (!n) continue;
        // The pointing entry keeps the offset in 11 bits, hence the limit of 2047.
        if (used - kFirst > 2047 || first + used + (1 << n) > kCoeffTokenLookupSize)
            throw "coeff_token sub-tables overflow their table";
        // The flag tells DecodeBlock to skip 8 bits and look again; the entry gives the width n of
        // that second index and where its table starts after the first level. In class 0, prefix 1
        // gets n = 2 and offset 256, because prefix 0 has already taken 2^8 entries.
        t.entries[first + p] = uint16_t(kCoeffTokenLonger | uint32_t(n) << 11 | uint32_t(used - kFirst));
        for (int s = 0; s < symbols; ++s) {
            const int length = lengths[s];
            if (length <= kCoeffTokenFirstBits || (codes[s] >> (length - kCoeffTokenFirstBits)) != p) continue;
            // Only the remaining bits are stored as the length, since the decoder has already
            // skipped the first 8.
            const int rest = length - kCoeffTokenFirstBits;
            // Codes shorter than the longest one behind the prefix repeat, as in the first level.
            // In class 0, 0000 0000 111 has rest 3 under n = 8, so its base is 7 << 5 = 224 and it
            // fills 224 to 255. For 0000 0001 10 the rest equals n, and it takes just entry 2 of
            // its table.
            const int base = (codes[s] & ((1 << rest) - 1)) << (n - rest);
            for (int k = 0; k < (1 << (n - rest)); ++k) t.entries[first + used + base + k] = uint16_t(rest << 8 | s);
        }
        used += 1 << n;
    }
    // Patterns that no code starts with stay 0, such as 0000 10 in class 3. DecodeBlock refuses
    // any final entry below 0x100, which cannot clash with a real one, as a real length is at
    // least 1.
    return used;
}

// Places the classes one after another and records where each begins. They take 520, 332, 280 and
// 256 entries, so they start at 0, 520, 852 and 1132 and end at 1388.
constexpr CoeffTokenLookupRows BuildCoeffTokenLookup() {
    CoeffTokenLookupRows t{};
    int first = 0;
    for (int c = 0; c < kCoeffTokenClasses; ++c) {
        t.first[c] = uint16_t(first);
        first += BuildCoeffTokenClass(t, first, kBuiltCoeffTokenCodes.lengths[c], kBuiltCoeffTokenCodes.codes[c], 68);
    }
    // An exact match is required, so a change to the codes or to the first-level width must come
    // with a new size constant.
    if (first != kCoeffTokenLookupSize) throw "kCoeffTokenLookupSize is not the classes' size";
    t.first[kCoeffTokenClasses] = uint16_t(first);
    return t;
}

// Expands each chroma DC code to all 8-bit patterns that start with it, then maps these to the
// compact index of ChromaDcCoeffTokenIndex, the function DecodeBlock also uses. Several patterns
// may share an entry as long as they name the same code.
constexpr ChromaDcCoeffTokenLookupRows BuildChromaDcCoeffTokenLookup() {
    ChromaDcCoeffTokenLookupRows t{};
    bool set[kChromaDcCoeffTokenEntries] = {};
    for (int s = 0; s < 20; ++s) {
        const int length = kBuiltChromaDcCoeffTokenCodes.lengths[s];
        if (!length) continue;
        const int base = kBuiltChromaDcCoeffTokenCodes.codes[s] << (8 - length);
        for (int k = 0; k < (1 << (8 - length)); ++k) {
            const uint32_t i = ChromaDcCoeffTokenIndex(uint32_t(base + k));
            // Length minus 1 fits the upper 3 bits, as lengths run from 1 to 8, and the symbol
            // fits the lower 5. The code 0000 0011 (symbol 17) gives 7 << 5 | 17 = 0xF1, which
            // DecodeBlock undoes with (v >> 5) + 1 and v & 31.
            const uint8_t entry = uint8_t((length - 1) << 5 | s);
            // Every pattern of an entry must name the same code.
            if (set[i] && t.entries[i] != entry) throw "two chroma DC coeff_token codes share an entry";
            t.entries[i] = entry;
            set[i] = true;
        }
    }
    // DecodeBlock has no check for a damaged chroma DC coeff_token, so a gap here would be decoded
    // as a symbol. Index 0 is exempt from this test.
    for (int i = 1; i < kChromaDcCoeffTokenEntries; ++i)
        if (!set[i]) throw "a chroma DC coeff_token entry holds no code";
    return t;
}

}  // namespace

constexpr CoeffTokenLookupRows CoeffTokenLookupTable = BuildCoeffTokenLookup();
constexpr ChromaDcCoeffTokenLookupRows ChromaDcCoeffTokenLookupTable = BuildChromaDcCoeffTokenLookup();

namespace {

// Maps the sum of the two neighbour counts straight to the start of a class, which saves
// ReadBlockRun the mean and the class lookup for each block. Sum 7 gives nC 4, class 2 and start
// 852; sum 69, one missing neighbour and a count of 5, gives nC 5 and the same start. Sums above
// 128 do not arise from counts up to 64, but the entries keep every index masked with 255 in
// range.
constexpr CoeffTokenFirstRows BuildCoeffTokenFirstBySum() {
    CoeffTokenFirstRows t{};
    for (int n = 0; n < 256; ++n)
        t.first[n] = CoeffTokenLookupTable.first[NcClassTable[std::min(TotalCoeffPredictorOfSum(n), 17)]];
    return t;
}

}  // namespace

constexpr CoeffTokenFirstRows CoeffTokenFirstBySum = BuildCoeffTokenFirstBySum();

namespace {

// Gives each TotalCoeff its own table, indexed by as many bits as its longest code has. That is 9
// bits for TotalCoeff 1 but 1 bit for 15, so the rows together take 1038 entries.
constexpr TotalZerosLookupRows BuildTotalZerosLookup() {
    TotalZerosLookupRows t{};
    int first = 0;
    for (int i = 0; i < 15; ++i) {
        int width = 0;
        for (int z = 0; z < 16; ++z) width = std::max(width, int(kBuiltTotalZerosCodes.lengths[i][z]));
        if (first + (1 << width) > kTotalZerosLookupSize) throw "total_zeros rows overflow their table";
        // Rows are indexed by TotalCoeff itself, hence i + 1; row 0 stays unused because
        // DecodeBlock returns early for an empty block. The shift brings the top width bits of the
        // 64-bit window down to an index.
        t.rows[i + 1] = {uint16_t(first), uint8_t(64 - width)};
        for (int z = 0; z < 16; ++z) {
            const int length = kBuiltTotalZerosCodes.lengths[i][z];
            if (!length) continue;
            // For TotalCoeff 1 the code 011 (one zero) has base 3 << 6 = 192 and fills entries 192
            // to 255 with 0x31. Nine zero bits match no code there and leave 0, which DecodeBlock
            // refuses as being below 16.
            const int base = kBuiltTotalZerosCodes.codes[i][z] << (width - length);
            for (int k = 0; k < (1 << (width - length)); ++k)
                t.entries[first + base + k] = uint8_t(length << 4 | z);
        }
        first += 1 << width;
    }
    if (first != kTotalZerosLookupSize) throw "kTotalZerosLookupSize is not the rows' size";
    return t;
}

}  // namespace

constexpr TotalZerosLookupRows TotalZerosLookupTable = BuildTotalZerosLookup();


// Table 9-9 (a): total_zeros of 4:2:0 chroma DC by TotalCoeff (1 to 3), indexed by the
// next 3 bits, (length << 4) | total_zeros.
const uint8_t ChromaDcTotalZerosTable[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0x33, 0x32, 0x21, 0x21, 0x10, 0x10, 0x10, 0x10},  // 1 01 001 000
    {0x22, 0x22, 0x21, 0x21, 0x10, 0x10, 0x10, 0x10},  // 1 01 00
    {0x11, 0x11, 0x11, 0x11, 0x10, 0x10, 0x10, 0x10},  // 1 0
};

// Table 9-10: run_before by zerosLeft (1 to 6), indexed by the next 3 bits,
// (length << 4) | run_before; the codes of run_before 0, 1, ... follow each row. Above
// zerosLeft 6 the decoder reads the codes by their structure (111 ... 001 for 0 to 6,
// then 0001 for 7, one more leading zero for each further step up to 14).
const uint8_t RunBeforeTable[15][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},  // nothing read
    {0x11, 0x11, 0x11, 0x11, 0x10, 0x10, 0x10, 0x10},  // 1 0
    {0x22, 0x22, 0x21, 0x21, 0x10, 0x10, 0x10, 0x10},  // 1 01 00
    {0x23, 0x23, 0x22, 0x22, 0x21, 0x21, 0x20, 0x20},  // 11 10 01 00
    {0x34, 0x33, 0x22, 0x22, 0x21, 0x21, 0x20, 0x20},  // 11 10 01 001 000
    {0x35, 0x34, 0x33, 0x32, 0x21, 0x21, 0x20, 0x20},  // 11 10 011 010 001 000
    {0x31, 0x32, 0x34, 0x33, 0x36, 0x35, 0x20, 0x20},  // 11 000 001 011 010 101 100
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},  // 111 ... 001; 000 begins a longer code
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
    {kRunBeforeLonger, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30},
};

namespace {

// trailing_ones_sign_flag 0 gives +1, 1 gives -1; the flag of the trailing one at
// levels[TotalCoeff - 1 - j] is bit 2 - j of the three.
constexpr TrailingOnesSignRows BuildTrailingOnesSigns() {
    // Column 0 and the columns past the trailing ones stay 0, because DecodeBlock copies four
    // entries whatever the number of ones. With two ones and bits 010 the row is 0, -1, 1, 0: the
    // first flag read belongs to the highest index. The third bit is ignored, as it already
    // belongs to the next code.
    TrailingOnesSignRows t{};
    for (int ones = 0; ones < 4; ++ones)
        for (int bits = 0; bits < 8; ++bits)
            for (int j = 0; j < ones; ++j)
                t.rows[ones][bits][ones - j] = (bits >> (2 - j)) & 1 ? -1 : 1;
    return t;
}

}  // namespace

constexpr TrailingOnesSignRows TrailingOnesSignTable = BuildTrailingOnesSigns();

// Clause 9.2.2.1: suffixLength is incremented when |levelVal| > (3 << (suffixLength - 1)),
// up to 6.
constexpr int32_t SuffixLengthThresholds[7] = {0, 3, 6, 12, 24, 48, 32768};

namespace {

// levelCode of a prefix below 14 (suffixLength 0) or 15 and its suffix, as the bit-by-bit
// reader forms it, turned into the level and the suffixLength that follows.
constexpr LevelLookupRows BuildLevelLookupRows() {
    LevelLookupRows t{};
    for (int row = 0; row < 9; ++row) {
        // Rows 0 to 6 are the suffixLength itself. Rows 7 and 8 stand for suffixLength 0 and 1 at
        // the first level of a block with fewer than three trailing ones; that level cannot be 1
        // or -1, so its codes start at magnitude 2.
        const int n = row < 7 ? row : row - 7;  // suffixLength
        const int bonus = row < 7 ? 0 : 2;      // levelCode + 2 of the first level
        for (int bits = 0; bits < (1 << kLevelLookupBits); ++bits) {
            int prefix = 0;
            while (prefix < kLevelLookupBits && !(bits & (1 << (kLevelLookupBits - 1 - prefix)))) ++prefix;
            const int length = prefix + 1 + n;
            // Longer prefixes carry an escape suffix of another size, and some codes do not fit
            // the index. Both keep step 0, which sends DecodeBlock to its arithmetic path. The
            // length test also catches an index of all zeros and keeps the shift below from going
            // negative.
            if (prefix >= (n == 0 ? 14 : 15) || length > kLevelLookupBits) continue;
            const int suffix = (bits >> (kLevelLookupBits - length)) & ((1 << n) - 1);
            // The lowest bit of the level code is the sign. In row 1 the bits 0011 are prefix 2
            // and suffix 1, so the code is 5 and the level -3. In row 8 the same bits give 7 and
            // level -4.
            const int level_code = (prefix << n) + suffix + bonus;
            const int magnitude = (level_code + 2) >> 1;
            // A suffixLength of 0 lasts for one level only, and a large magnitude raises the
            // result once more: 3 leads to row 1, but 4 already leads to row 2. Row 6 cannot grow,
            // as its threshold of 32768 is never exceeded.
            int next = n == 0 ? 1 : n;
            if (magnitude > SuffixLengthThresholds[next]) ++next;
            if (magnitude > 127) throw "a looked-up level does not fit its byte";
            // The length takes the low 4 bits and the next row the bits above. As the next row is
            // at least 1, a filled entry has step 16 or more, which is how DecodeBlock tells it
            // from an empty one.
            t.rows[row][bits] = {int8_t((level_code & 1) ? -magnitude : magnitude), uint8_t(length | next << 4)};
        }
    }
    // Reads no bits and stores level 0. DecodeBlock runs its loop once on this row when only
    // trailing ones exist, and the store lands in the spare slot levels[-1].
    for (auto& e : t.rows[kLevelRowNone]) e = {0, 1 << 4};
    return t;
}

}  // namespace

constexpr LevelLookupRows LevelLookupTable = BuildLevelLookupRows();

namespace {

// Selects the level table row for the first level after the trailing ones. Symbol 13 (3
// coefficients, 1 trailing one) gives row 7, symbol 48 (12 and 0) row 8, and symbol 51 (12 and 3)
// row 0. Symbol 5, a single trailing one, has no level left and gets kLevelRowNone, as do the
// empty block and the impossible pairs.
constexpr FirstLevelRows BuildFirstLevelRows() {
    FirstLevelRows t{};
    for (int symbol = 0; symbol < 68; ++symbol) {
        const int total_coeff = symbol >> 2, trailing_ones = symbol & 3;
        const int suffix_length = total_coeff > 10 && trailing_ones < 3 ? 1 : 0;
        t.row[symbol] = uint8_t(total_coeff <= trailing_ones ? kLevelRowNone
                                                              : suffix_length + (trailing_ones < 3 ? 7 : 0));
    }
    return t;
}

}  // namespace

constexpr FirstLevelRows FirstLevelRowTable = BuildFirstLevelRows();

// Table 9-4: coded_block_pattern of me(v), [chroma row][codeNum][0 Intra_4x4/Intra_8x8,
// 1 Inter]. Row 0 is part (b) (chroma_format_idc 0), row 1 part (a) (chroma_format_idc 1).
// clang-format off
const uint8_t CbpCodeNumTable[2][48][2] = {
    {
        {15, 0}, {0, 1}, {7, 2}, {11, 4}, {13, 8}, {14, 3}, {3, 5}, {5, 10},
        {10, 12}, {12, 15}, {1, 7}, {2, 11}, {4, 13}, {8, 14}, {6, 6}, {9, 9},
    },
    {
        {47, 0}, {31, 16}, {15, 1}, {0, 2}, {23, 4}, {27, 8}, {29, 32}, {30, 3},
        {7, 5}, {11, 10}, {13, 12}, {14, 15}, {39, 47}, {43, 7}, {45, 11}, {46, 13},
        {16, 14}, {3, 6}, {5, 9}, {10, 31}, {12, 35}, {19, 37}, {21, 42}, {26, 44},
        {28, 33}, {35, 34}, {37, 36}, {42, 40}, {44, 39}, {1, 43}, {2, 45}, {4, 46},
        {8, 17}, {17, 18}, {18, 20}, {20, 24}, {24, 19}, {6, 21}, {9, 26}, {22, 28},
        {25, 23}, {32, 27}, {33, 29}, {34, 30}, {36, 22}, {40, 25}, {38, 38}, {41, 41},
    },
};
// clang-format on
