#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entropy/cavlc_tables.h"

namespace {

struct Code {
    int symbol;
    uint32_t length;
    uint32_t value;
};

std::vector<Code> Codes(const uint8_t* lengths, const uint8_t* values, int symbols) {
    std::vector<Code> out;
    for (int s = 0; s < symbols; ++s)
        if (lengths[s]) out.push_back({s, lengths[s], values[s]});
    return out;
}

std::string Name(const char* table, int index) { return std::string(table) + "[" + std::to_string(index) + "]"; }

// Unused code space, in units of 2^-16: 0 for a complete code.
uint64_t UnusedSpace(const std::vector<Code>& codes) {
    uint64_t used = 0;
    for (const Code& c : codes) used += uint64_t(1) << (16 - c.length);
    return (uint64_t(1) << 16) - used;
}

bool IsPrefix(const Code& a, const Code& b) {
    return a.length <= b.length && (b.value >> (b.length - a.length)) == a.value;
}

// A code found at the top of 32 bits: symbol -1 and length 0 where no code starts.
struct Found {
    int symbol;
    int length;
};

// Looks a coeff_token code of class c up through its two-level table, as the block decoder
// does.
Found LookupToken(int c, uint32_t bits32) {
    const uint16_t* t = CoeffTokenLookupTable.entries + CoeffTokenLookupTable.first[c];
    uint32_t e = t[bits32 >> 24];
    int first_level = 0;
    if (e & kCoeffTokenLonger) {
        const uint32_t n = (e >> 11) & 15;
        e = t[256 + (e & 2047) + ((bits32 << 8) >> (32 - n))];
        first_level = 8;
    }
    return e >= 0x100 ? Found{int(e & 255), int(e >> 8) + first_level} : Found{-1, 0};
}

// The same for chroma DC, one byte table.
Found LookupChromaDcToken(uint32_t bits32) {
    const uint32_t v = ChromaDcCoeffTokenLookupTable.entries[ChromaDcCoeffTokenIndex(bits32 >> 24)];
    return Found{int(v & 31), int(v >> 5) + 1};
}

// Looks a total_zeros code of tzVlcIndex `index` up in the byte table, as the block
// decoder does.
Found LookupTotalZeros(int index, uint32_t bits32) {
    const TotalZerosLookupRows::Row r = TotalZerosLookupTable.rows[index];
    const uint32_t v = TotalZerosLookupTable.entries[r.first + uint32_t((uint64_t(bits32) << 32) >> r.shift)];
    return v ? Found{int(v & 15), int(v >> 4)} : Found{-1, 0};
}

struct TableCase {
    std::string name;
    std::vector<Code> codes;
    std::function<Found(uint32_t)> lookup;  // the code at the top of 32 bits
    uint64_t unused;                        // expected unused code space, 2^-16 units
};

std::vector<TableCase> AllTables() {
    std::vector<TableCase> cases;
    // Table 9-5: the unused space of each nC range lies behind its longest all-zero prefix;
    // nC >= 8 leaves 000010 and 000111 unused.
    const uint64_t coeff_token_unused[4] = {2, 8, 64, 2048};
    for (int c = 0; c < 4; ++c)
        cases.push_back({Name("coeff_token", c), Codes(CoeffTokenCodeTable.lengths[c], CoeffTokenCodeTable.codes[c], 68),
                         [c](uint32_t bits) { return LookupToken(c, bits); }, coeff_token_unused[c]});
    cases.push_back({"chroma_dc_coeff_token",
                     Codes(ChromaDcCoeffTokenCodeTable.lengths, ChromaDcCoeffTokenCodeTable.codes, 20),
                     LookupChromaDcToken, 0});
    // Tables 9-7 and 9-8: complete codes except nine zero bits for tzVlcIndex 1.
    for (int i = 0; i < 15; ++i)
        cases.push_back({Name("total_zeros", i + 1),
                         Codes(TotalZerosCodeTable.lengths[i], TotalZerosCodeTable.codes[i], 16),
                         [i](uint32_t bits) { return LookupTotalZeros(i + 1, bits); }, i == 0 ? 128u : 0u});
    return cases;
}

TEST(CavlcTables, CodesArePrefixFreeWithTheStandardsCodeSpace) {
    for (const TableCase& t : AllTables()) {
        for (const Code& a : t.codes)
            for (const Code& b : t.codes)
                if (a.symbol != b.symbol) {
                    EXPECT_FALSE(IsPrefix(a, b)) << t.name << " symbol " << a.symbol << " prefixes " << b.symbol;
                }
        EXPECT_EQ(UnusedSpace(t.codes), t.unused) << t.name;
    }
}

TEST(CavlcTables, SymbolsCoverExactlyTheValidValues) {
    // coeff_token: every (TrailingOnes <= min(3, TotalCoeff)) pair, TotalCoeff <= 16 (4 for
    // chroma DC); total_zeros of tzVlcIndex i: 0 .. 16 - i.
    for (int c = 0; c < 5; ++c) {
        int max_tc = c == 4 ? 4 : 16;
        for (int s = 0; s < (c == 4 ? 20 : 68); ++s) {
            int tc = s >> 2, t1 = s & 3;
            bool valid = tc <= max_tc && t1 <= std::min(3, tc);
            uint8_t len = c == 4 ? ChromaDcCoeffTokenCodeTable.lengths[s] : CoeffTokenCodeTable.lengths[c][s];
            EXPECT_EQ(len != 0, valid) << "class " << c << " TotalCoeff " << tc << " TrailingOnes " << t1;
        }
    }
    for (int i = 0; i < 15; ++i)
        for (int z = 0; z < 16; ++z)
            EXPECT_EQ(TotalZerosCodeTable.lengths[i][z] != 0, z <= 15 - i) << "tzVlcIndex " << i + 1 << " total_zeros " << z;
}

TEST(CavlcTables, EveryCodeDecodesBackThroughTheLookupTables) {
    const uint32_t tails[3] = {0x00000000u, 0xFFFFFFFFu, 0x5A5A5A5Au};
    for (const TableCase& t : AllTables()) {
        for (const Code& c : t.codes)
            for (uint32_t tail : tails) {
                uint32_t bits = (c.value << (32 - c.length)) | (tail >> c.length);
                const Found e = t.lookup(bits);
                EXPECT_EQ(e.symbol, c.symbol) << t.name << " symbol " << c.symbol;
                EXPECT_EQ(uint32_t(e.length), c.length) << t.name << " symbol " << c.symbol;
            }
    }
    // Each coeff_token class lies inside the table after the one before, every sub-table
    // inside its class.
    const CoeffTokenLookupRows& k = CoeffTokenLookupTable;
    EXPECT_EQ(k.first[0], 0);
    EXPECT_EQ(k.first[kCoeffTokenClasses], kCoeffTokenLookupSize);
    for (int c = 0; c < kCoeffTokenClasses; ++c) {
        EXPECT_GE(k.first[c + 1], k.first[c] + 256) << c;
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = k.entries[k.first[c] + i];
            if (e & kCoeffTokenLonger) {
                EXPECT_LE(k.first[c] + 256 + (e & 2047) + (1u << ((e >> 11) & 15)), k.first[c + 1]) << c << " " << i;
            }
        }
    }
    // The total_zeros rows lie one after another inside the byte table, each as wide as
    // its longest code.
    uint32_t end = 0;
    for (int i = 1; i <= 15; ++i) {
        const TotalZerosLookupRows::Row r = TotalZerosLookupTable.rows[i];
        const uint32_t width = 64u - r.shift;
        EXPECT_EQ(width, *std::max_element(TotalZerosCodeTable.lengths[i - 1], TotalZerosCodeTable.lengths[i - 1] + 16)) << i;
        EXPECT_GE(r.first, end) << i;
        end = r.first + (1u << width);
    }
    EXPECT_LE(end, uint32_t(kTotalZerosLookupSize));
}

TEST(CavlcTables, PatternsThatAreNoCodeLookUpAsEmpty) {
    const auto token = [](int c) { return [c](uint32_t bits) { return LookupToken(c, bits); }; };
    struct {
        std::function<Found(uint32_t)> lookup;
        uint32_t bits32;
        // clang-format off
    } cases[] = {
        {token(3), 0x08000000u},  // 000010
        {token(3), 0x1C000000u},  // 000111
        {token(0), 0x00010000u},  // fifteen zero bits
        {token(1), 0x00040000u},  // thirteen zero bits
        {token(2), 0x00200000u},  // ten zero bits
        {[](uint32_t bits) { return LookupTotalZeros(1, bits); }, 0x007FFFFFu},  // nine zero bits
    };
    // clang-format on
    for (const auto& c : cases) {
        const Found e = c.lookup(c.bits32);
        EXPECT_EQ(e.length, 0) << std::hex << c.bits32;
        EXPECT_EQ(e.symbol, -1) << std::hex << c.bits32;
    }
}

TEST(CavlcTables, FixedLengthCoeffTokenForLargeNc) {
    // nC >= 8: six bits, TotalCoeff - 1 in the top four and TrailingOnes in the low two;
    // 000011 for no coefficient.
    for (int s = 0; s < 68; ++s) {
        if (!CoeffTokenCodeTable.lengths[3][s]) continue;
        int tc = s >> 2, t1 = s & 3;
        EXPECT_EQ(CoeffTokenCodeTable.lengths[3][s], 6);
        EXPECT_EQ(CoeffTokenCodeTable.codes[3][s], tc == 0 ? 3 : ((tc - 1) << 2) | t1) << s;
    }
    for (int nc = 0; nc < 18; ++nc) EXPECT_EQ(NcClassTable[nc], nc < 2 ? 0u : nc < 4 ? 1u
                                                                          : nc < 8   ? 2u
                                                                                     : 3u);
}

TEST(CavlcTables, ThreeBitTablesAreCompleteCodes) {
    // Each row of the direct tables is a complete prefix code: over the eight 3-bit
    // patterns, a value of length L fills exactly 2^(3 - L) consecutive entries.
    auto check_row = [](const uint8_t* row, int values, const std::string& name) {
        for (int v = 0; v < values; ++v) {
            int count = 0, len = 0, first = -1;
            for (int i = 0; i < 8; ++i)
                if ((row[i] & 15) == v) {
                    if (first < 0) first = i;
                    len = row[i] >> 4;
                    ++count;
                }
            ASSERT_GT(count, 0) << name << " value " << v;
            EXPECT_EQ(count, 1 << (3 - len)) << name << " value " << v;
            EXPECT_EQ(first % count, 0) << name << " value " << v;
        }
    };
    for (int zl = 1; zl <= 6; ++zl) check_row(RunBeforeTable[zl], zl + 1, Name("RunBeforeTable", zl));
    for (int zl = 7; zl <= 14; ++zl) {  // 000 begins the longer codes
        check_row(RunBeforeTable[zl], 7, Name("RunBeforeTable", zl));
        EXPECT_EQ(RunBeforeTable[zl][0], kRunBeforeLonger);
    }
    for (int tc = 1; tc <= 3; ++tc)
        check_row(ChromaDcTotalZerosTable[tc], 5 - tc, Name("ChromaDcTotalZerosTable", tc));
}

TEST(CavlcTables, CodedBlockPatternMapping) {
    // Each column of Table 9-4 is a permutation of the coded_block_pattern values.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            int n = row ? 48 : 16;
            std::vector<int> seen(size_t(n), 0);
            for (int k = 0; k < n; ++k) {
                int cbp = CbpCodeNumTable[row][k][col];
                ASSERT_LT(cbp, n) << row << " " << col << " " << k;
                ++seen[size_t(cbp)];
            }
            for (int v = 0; v < n; ++v) EXPECT_EQ(seen[size_t(v)], 1) << row << " " << col << " cbp " << v;
        }
    // The most frequent values get the shortest codes.
    EXPECT_EQ(CbpCodeNumTable[1][0][0], 47);  // intra: everything coded
    EXPECT_EQ(CbpCodeNumTable[1][0][1], 0);   // inter: nothing coded
    EXPECT_EQ(CbpCodeNumTable[1][3][0], 0);
    EXPECT_EQ(CbpCodeNumTable[0][0][0], 15);
    EXPECT_EQ(CbpCodeNumTable[0][0][1], 0);
}

}  // namespace
