// Test-side CAVLC writer: encodes one residual_block_cavlc() from coefficients in coding
// order, so that random blocks can be round-tripped through the decoder. Levels are
// coded as clause 9.2.2.1 describes the decoding, run backwards; the run_before and
// chroma DC total_zeros codes are written out here again from the standard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/stream_reader.h"
#include "entropy/cavlc_tables.h"
#include "support/bit_writer.h"

namespace cavlc_test {

// Frame zig-zag scan in column-major positions (index 4x + y).
inline constexpr uint8_t kZigzag4x4[17] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15, 0};
inline constexpr uint8_t kChromaDcPos[16] = {0, 16, 32, 48};

// Counts the bits it writes (BitWriter does not report its position).
struct CountingWriter {
    BitWriter w;
    int64_t bits = 0;
    void Put(int n, uint32_t v) {
        if (n > 0) w.U(n, v);
        bits += n;
    }
    void PutString(const char* s) {
        for (; *s; ++s)
            if (*s == '0' || *s == '1') Put(1, uint32_t(*s - '0'));
    }
};

// Table 9-9 (a) and Table 9-10, written again for the encoder.
inline const char* ChromaDcTotalZerosCode(int total_coeff, int total_zeros) {
    static const char* codes[3][4] = {{"1", "01", "001", "000"}, {"1", "01", "00"}, {"1", "0"}};
    return codes[total_coeff - 1][total_zeros];
}

inline std::string RunBeforeCode(int zeros_left, int run) {
    static const char* codes[6][7] = {
        {"1", "0"},
        {"1", "01", "00"},
        {"11", "10", "01", "00"},
        {"11", "10", "01", "001", "000"},
        {"11", "10", "011", "010", "001", "000"},
        {"11", "000", "001", "011", "010", "101", "100"},
    };
    if (zeros_left <= 6) return codes[zeros_left - 1][run];
    static const char* low[7] = {"111", "110", "101", "100", "011", "010", "001"};
    if (run < 7) return low[run];
    return std::string(size_t(run - 4), '0') + "1";  // 0001 for 7, one more zero per step
}

// level_prefix and level_suffix of one levelCode at suffixLength.
inline void PutLevelCode(CountingWriter& out, int32_t level_code, int suffix_length) {
    auto prefix_bits = [&](uint32_t p) {
        for (uint32_t i = 0; i < p; ++i) out.Put(1, 0);
        out.Put(1, 1);
    };
    if (suffix_length == 0) {
        if (level_code < 14) {
            prefix_bits(uint32_t(level_code));
            return;
        }
        if (level_code < 30) {
            prefix_bits(14);
            out.Put(4, uint32_t(level_code - 14));
            return;
        }
    } else if (level_code < (15 << suffix_length)) {
        prefix_bits(uint32_t(level_code >> suffix_length));
        out.Put(suffix_length, uint32_t(level_code & ((1 << suffix_length) - 1)));
        return;
    }
    int32_t rest = level_code - (15 << suffix_length) - (suffix_length == 0 ? 15 : 0);
    if (rest < 4096) {
        prefix_bits(15);
        out.Put(12, uint32_t(rest));
        return;
    }
    for (uint32_t p = 16;; ++p) {  // escape: levelCode += (1 << (p - 3)) - 4096
        int32_t base = (1 << (p - 3)) - 4096;
        if (rest - base < (1 << (p - 3))) {
            prefix_bits(p);
            out.Put(int(p - 3), uint32_t(rest - base));
            return;
        }
    }
}

// coeffs[0 .. max_coeff - 1] in coding order. nC < 0 selects the chroma DC tables.
inline void PutResidualBlock(CountingWriter& out, const int32_t* coeffs, int max_coeff, int nC) {
    int total_coeff = 0;
    int last = -1;
    for (int i = 0; i < max_coeff; ++i)
        if (coeffs[i]) {
            ++total_coeff;
            last = i;
        }
    // Levels from the highest frequency down; trailing ones are the first up to three +-1.
    std::vector<int32_t> levels;
    std::vector<int> runs;  // zeros below each coefficient down to the next one
    for (int i = last; i >= 0; --i) {
        if (!coeffs[i]) continue;
        levels.push_back(coeffs[i]);
        int z = 0;
        for (int j = i - 1; j >= 0 && !coeffs[j]; --j) ++z;
        runs.push_back(z);
    }
    int trailing_ones = 0;
    while (trailing_ones < 3 && trailing_ones < total_coeff &&
           (levels[size_t(trailing_ones)] == 1 || levels[size_t(trailing_ones)] == -1))
        ++trailing_ones;

    const int symbol = 4 * total_coeff + trailing_ones;
    if (nC < 0) {
        out.Put(ChromaDcCoeffTokenCodeTable.lengths[symbol], ChromaDcCoeffTokenCodeTable.codes[symbol]);
    } else {
        int cls = nC < 2 ? 0 : nC < 4 ? 1
                           : nC < 8   ? 2
                                      : 3;
        out.Put(CoeffTokenCodeTable.lengths[cls][symbol], CoeffTokenCodeTable.codes[cls][symbol]);
    }
    if (total_coeff == 0) return;

    for (int i = 0; i < trailing_ones; ++i) out.Put(1, levels[size_t(i)] < 0 ? 1 : 0);

    int suffix_length = (total_coeff > 10 && trailing_ones < 3) ? 1 : 0;
    for (int i = trailing_ones; i < total_coeff; ++i) {
        int32_t level = levels[size_t(i)];
        int32_t level_code = level > 0 ? 2 * level - 2 : -2 * level - 1;
        if (i == trailing_ones && trailing_ones < 3) level_code -= 2;
        PutLevelCode(out, level_code, suffix_length);
        if (suffix_length == 0) suffix_length = 1;
        int32_t magnitude = level < 0 ? -level : level;
        if (magnitude > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }

    int total_zeros = last + 1 - total_coeff;
    if (total_coeff < max_coeff) {
        if (nC < 0)
            out.PutString(ChromaDcTotalZerosCode(total_coeff, total_zeros));
        else
            out.Put(TotalZerosCodeTable.lengths[total_coeff - 1][total_zeros],
                    TotalZerosCodeTable.codes[total_coeff - 1][total_zeros]);
    }
    int zeros_left = total_zeros;
    for (int i = 0; i < total_coeff - 1 && zeros_left > 0; ++i) {
        out.PutString(RunBeforeCode(zeros_left, runs[size_t(i)]).c_str());
        zeros_left -= runs[size_t(i)];
    }
}

// A reader over bytes (which must outlive it).
inline StreamReader ReaderOver(const std::vector<uint8_t>& bytes) {
    StreamReader r;
    r.start = bytes.data();
    r.length = uint32_t(bytes.size());
    ExpGolomb_Parser::InitReader(&r);
    return r;
}

// Packs a string of '0'/'1' characters (other characters ignored) into bytes.
inline std::vector<uint8_t> BitsFromString(const std::string& s) {
    CountingWriter w;
    w.PutString(s.c_str());
    return w.w.bytes();
}

}  // namespace cavlc_test
