#include <algorithm>
#include <cstddef>
#include <cstring>

#include "entropy/block_cache_pos.h"
#include "entropy/cavlc_bit_window.h"
#include "entropy/cavlc_nc.h"
#include "entropy/cavlc_parser.h"
#include "entropy/cavlc_tables.h"

namespace {

// 8-bit video keeps every coefficient level within -2^15 .. 2^15 - 1. A level_prefix
// above 19 always gives a larger magnitude (clause 9.2.2.1), so counting stops there and
// no level_suffix is longer than 16 bits.
constexpr int32_t kMinLevel = -32768;
constexpr int32_t kMaxLevel = 32767;
constexpr uint32_t kMaxLevelPrefix = 19;

// Bits a phase of the block needs in the window before it starts: coeff_token with the
// trailing ones' signs (16 + 3), one level (prefix, its 1 and a 16-bit suffix), total_zeros
// (9), then every run_before (25 in all, the most any TotalCoeff and total_zeros allow); a
// chroma DC block's total_zeros and runs take at most 3 + 2.
constexpr int32_t kTokenBits = 19;
constexpr int32_t kLevelBits = int32_t(kMaxLevelPrefix) + 1 + 16;
constexpr int32_t kTotalZerosBits = 9;
constexpr int32_t kRunBits = 25;
constexpr int32_t kChromaDcZerosAndRunBits = 3 + 2;

inline void Skip(CavlcBitWindow* w, uint32_t n) {
    w->bits <<= n;
    w->count -= int32_t(n);
}

inline uint32_t Peek(const CavlcBitWindow& w, uint32_t n) { return uint32_t(w.bits >> (64 - n)); }

// The coeff_token class of a block read with its nC (none for chroma DC).
template <int Kind>
inline const uint16_t* TokenClass(int nC) {
    if constexpr (Kind == kCavlcBlockChromaDc) return nullptr;
    return CoeffTokenLookupTable.entries + CoeffTokenLookupTable.first[NcClassTable[std::min(uint32_t(nC), 17u)]];
}

}  // namespace

template <int Kind, bool kUndoDamaged>
[[gnu::always_inline]] inline int CAVLC_Parser::DecodeBlock(CavlcBitWindow& b, const uint16_t* token,
                                                            int maxNumCoeff, int16_t* out,
                                                            const uint8_t* positions,
                                                            const int32_t* scale) const {
    if (b.count < kTokenBits) FillBitWindow(&b);

    // coeff_token: at most two lookups; chroma DC codes in one, none of them damaged.
    uint32_t symbol;
    if constexpr (Kind == kCavlcBlockChromaDc) {
        const uint32_t v = ChromaDcCoeffTokenLookupTable.entries[ChromaDcCoeffTokenIndex(Peek(b, 8))];
        Skip(&b, (v >> 5) + 1);
        symbol = v & 31;
    } else {
        uint32_t e = token[Peek(b, 8)];
        if (e & kCoeffTokenLonger) {
            Skip(&b, 8);
            e = token[256 + (e & 2047) + Peek(b, (e >> 11) & 15)];
        }
        if (e < 0x100) return kCavlcDamagedBlock;
        Skip(&b, e >> 8);
        symbol = e & 255;
    }
    const int total_coeff = int(symbol >> 2);
    const int trailing_ones = int(symbol & 3);
    if (total_coeff > maxNumCoeff) return kCavlcDamagedBlock;
    if (total_coeff == 0) return 0;
    // A chroma DC block holds at most four coefficients: neither the longer first suffix
    // nor more than six zeros (below) can occur, and its code keeps neither path. Its
    // blocks are short: the window is filled only when a step may need more bits.
    constexpr bool kShort = Kind == kCavlcBlockChromaDc;
    // The others fill here and again before total_zeros, without a test: the signs and
    // the first levels, then total_zeros and every run, need no other fill.
    if constexpr (!kShort) FillBitWindow(&b);

    // levels[total_coeff - 1] is the first level of the bitstream (highest frequency);
    // the signs of the trailing ones are one copy of a sign row, which reaches from the
    // first level's entry (levels[-1] without levels, where the level loop's store goes
    // too) up to two entries past total_coeff: no branch on the number of trailing ones.
    // Levels in 16 bits: a larger one is refused below.
    int16_t level_store[20];
    int16_t* const levels = level_store + 1;
    const int16_t* const signs = TrailingOnesSignTable.rows[trailing_ones][Peek(b, 3)];
    Skip(&b, uint32_t(trailing_ones));
    std::memcpy(levels + total_coeff - trailing_ones - 1, signs, 4 * sizeof(int16_t));

    // Remaining levels: levelCode of clause 9.2.2.1, the short codes in one lookup whose
    // entry names the row of the next level (rows 7 and 8 for the first level when it is
    // one larger). A block of trailing ones only runs the loop once on the row that reads
    // nothing: no branch on whether levels follow, which is as likely as not.
    uint32_t row = FirstLevelRowTable.row[symbol];
    int i = total_coeff - trailing_ones - 1;
    // A chroma DC block keeps the branch: its one call site sees few blocks.
    if (!kShort || i >= 0) do {
        if (b.count < (kShort ? kLevelBits : kLevelLookupBits)) FillBitWindow(&b);
        const LevelLookupEntry le = LevelLookupTable.rows[row][Peek(b, kLevelLookupBits)];
        if (le.step >= 16) [[likely]] {
            Skip(&b, le.step & 15u);
            levels[i] = le.level;
            row = le.step >> 4;
            continue;
        }
        // The whole code lies inside the window; zeros beyond its valid bits only make a
        // prefix that is refused anyway.
        if (!kShort && b.count < kLevelBits) FillBitWindow(&b);
        const uint32_t prefix = uint32_t(__builtin_clzll(b.bits | 1));
        if (prefix > kMaxLevelPrefix) return kCavlcDamagedBlock;
        Skip(&b, prefix + 1);

        const bool first_after_few_ones = row >= 7;
        const uint32_t suffix_length = first_after_few_ones ? row - 7 : row;
        uint32_t suffix_size = suffix_length;
        if (prefix >= 15)
            suffix_size = prefix - 3;
        else if (prefix == 14 && suffix_length == 0)
            suffix_size = 4;
        int32_t level_code = int32_t(std::min(prefix, 15u) << suffix_length);
        if (suffix_size) {
            level_code += int32_t(Peek(b, suffix_size));
            Skip(&b, suffix_size);
        }
        if (prefix >= 15 && suffix_length == 0) level_code += 15;
        if (prefix >= 16) level_code += (1 << (prefix - 3)) - 4096;
        if (first_after_few_ones) level_code += 2;

        const int32_t magnitude = (level_code + 2) >> 1;
        const int32_t level = (level_code & 1) ? -magnitude : magnitude;
        if (level < kMinLevel || level > kMaxLevel) return kCavlcDamagedBlock;
        levels[i] = int16_t(level);

        row = suffix_length == 0 ? 1 : suffix_length;
        if (magnitude > SuffixLengthThresholds[row]) ++row;
    } while (--i >= 0);

    // total_zeros and every run_before of a block take at most 9 + 25 bits: one fill
    // serves them all.
    static_assert(kTotalZerosBits + kRunBits <= 56, "one fill holds total_zeros and the runs");
    if constexpr (kShort) {
        if (b.count < kChromaDcZerosAndRunBits) FillBitWindow(&b);
    } else {
        FillBitWindow(&b);
    }
    int total_zeros_value = 0;
    if (total_coeff < maxNumCoeff) {
        if constexpr (Kind == kCavlcBlockChromaDc) {
            const uint32_t v = ChromaDcTotalZerosTable[total_coeff][Peek(b, 3)];
            Skip(&b, v >> 4);
            total_zeros_value = int(v & 15);
        } else {
            const TotalZerosLookupRows::Row r = TotalZerosLookupTable.rows[total_coeff];
            const uint32_t v = TotalZerosLookupTable.entries[r.first + uint32_t(b.bits >> r.shift)];
            if (v < 16) return kCavlcDamagedBlock;
            Skip(&b, v >> 4);
            total_zeros_value = int(v & 15);
        }
        if (total_coeff + total_zeros_value > maxNumCoeff) return kCavlcDamagedBlock;
    }

    // run_before, highest frequency first, one coefficient stored per run in one loop
    // without a branch on the run: once no zeros are left the runs read nothing. Only a
    // longer code (more than six zeros left) can be damaged, a run beyond the zeros
    // left: the block is then refused, with every value it overwrote put back when
    // kUndoDamaged.
    uint32_t saved[16];  // output index << 16 | the value there before
    const auto store = [&](int k, size_t pos) {
        const uint32_t idx = positions[pos];
        if constexpr (kUndoDamaged) saved[k] = idx << 16 | uint16_t(out[idx]);
        if constexpr (Kind == kCavlcBlockScaled) {
            // Wrapping 32-bit product and arithmetic shift.
            const int32_t p = int32_t(uint32_t(int32_t(levels[k])) * uint32_t(scale[idx]) + 32u);
            out[idx] = int16_t(p >> 6);
        } else {
            out[idx] = int16_t(levels[k]);
        }
    };
    // Coefficient k lies at k + zerosLeft after its run: the coefficients and zeros still
    // to come fill the positions below it. Address-sized counts: no widening per run.
    size_t zeros_left = size_t(total_zeros_value);
    store(total_coeff - 1, size_t(total_coeff - 1) + zeros_left);
    for (int k = total_coeff - 1; k > 0; --k) {
        const uint32_t v = RunBeforeTable[zeros_left][Peek(b, 3)];
        size_t run = v & 15;
        uint32_t length = v >> 4;
        // A chroma DC block has at most three zeros: no longer code.
        if (!kShort && v == kRunBeforeLonger) {
            // 000, z zeros and a 1: z + 3 leading zeros, counted up to 11.
            const uint32_t zeros = uint32_t(__builtin_clzll(b.bits | (1ull << 52)));
            run = zeros + 4;
            length = zeros + 1;
            if (run > zeros_left) {
                if constexpr (kUndoDamaged)
                    for (int j = k; j < total_coeff; ++j) out[saved[j] >> 16] = int16_t(saved[j]);
                return kCavlcDamagedBlock;
            }
        }
        Skip(&b, length);
        zeros_left -= run;
        store(k - 1, size_t(k - 1) + zeros_left);
    }
    return total_coeff;
}

template <int Kind>
int CAVLC_Parser::ReadBlock(CavlcBitWindow* window, int nC, int maxNumCoeff, int16_t* out,
                            const uint8_t* positions, const int32_t* scale) const {
    // Decoded on a copy of the window, stored back only once the block is whole, so a
    // damaged block leaves the window where the block began.
    CavlcBitWindow b = *window;
    const int n = DecodeBlock<Kind, true>(b, TokenClass<Kind>(nC), maxNumCoeff, out,
                                          positions, scale);
    if (n >= 0) *window = b;
    return n;
}

int32_t CAVLC_Parser::ReadBlockRun(CavlcBitWindow* window, const CavlcBlockRun& run, uint8_t* nnz) const {
    // The window stays in registers across the blocks; a damaged block puts it back where
    // that block began. The run's fields are copied first: the count stores could alias
    // them.
    const int max_coeff = run.max_coeff;
    int16_t(*const coeffs)[16] = run.coeffs;
    const uint32_t out_mask = run.out_mask, scan_mask = run.scan_mask;
    const uint8_t* const scan = run.scan;
    const int32_t* const scale[2] = {run.scale[0], run.scale[1]};
    CavlcBitWindow b = *window;
    uint32_t coded = 0;
    for (uint32_t left = run.blocks; left; left &= left - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(left));
        const CavlcBitWindow start = b;
        const uint16_t* const token =
            CoeffTokenLookupTable.entries + CoeffTokenFirstBySum.first[TotalCoeffCountSum(nnz, int32_t(k)) & 255];
        const int n = DecodeBlock<kCavlcBlockScaled, false>(b, token, max_coeff,
                                                     coeffs[k & out_mask], scan + 16 * (k & scan_mask), scale[k >= 20]);
        if (n < 0) {
            *window = start;
            return kCavlcDamagedBlock;
        }
        nnz[BlockCachePos[k]] = uint8_t(n);
        coded |= uint32_t(n != 0) << k;
    }
    *window = b;
    return int32_t(coded);
}

template int CAVLC_Parser::ReadBlock<kCavlcBlockScaled>(CavlcBitWindow*, int, int, int16_t*,
                                                        const uint8_t*, const int32_t*) const;
template int CAVLC_Parser::ReadBlock<kCavlcBlockChromaDc>(CavlcBitWindow*, int, int, int16_t*,
                                                          const uint8_t*, const int32_t*) const;
template int CAVLC_Parser::ReadBlock<kCavlcBlockIntra16x16Dc>(CavlcBitWindow*, int, int, int16_t*,
                                                              const uint8_t*, const int32_t*) const;

int CAVLC_Parser::ReadResidualBlockCavlc(StreamReader* reader, int nC, int maxNumCoeff,
                                         int block_kind, int16_t* out,
                                         const uint8_t* positions,
                                         const int32_t* scale) const {
    CavlcBitWindow w;
    OpenBitWindow(*reader, &w);
    int n;
    if (block_kind == kCavlcBlockScaled)
        n = ReadBlock<kCavlcBlockScaled>(&w, nC, maxNumCoeff, out, positions, scale);
    else if (block_kind == kCavlcBlockChromaDc)
        n = ReadBlock<kCavlcBlockChromaDc>(&w, nC, maxNumCoeff, out, positions, scale);
    else
        n = ReadBlock<kCavlcBlockIntra16x16Dc>(&w, nC, maxNumCoeff, out, positions, scale);
    if (n >= 0) CloseBitWindow(w, reader);
    return n;
}
