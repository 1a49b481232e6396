/*
 * Expands two compact state tables into the flat lookup arrays of one constant object, so that
 * decoding a bin needs lookups rather than branches and loops. The constructor fills the range,
 * transition and shift arrays first, then derives the last two arrays from them. All of it is
 * evaluated at compile time and is read-only afterwards.
 */
#include "entropy/cabac_engine_tables.h"

namespace {

// Table 9-44: codIRangeLPS by pStateIdx (rows) and qCodIRangeIdx (columns).
// clang-format off
constexpr uint8_t kRangeTabLPS[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

// Table 9-45: transIdxLPS by pStateIdx.
constexpr uint8_t kTransIdxLPS[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
    13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
    24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
    33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};
// clang-format on

}  // namespace

constexpr CabacEngineTables::CabacEngineTables()
    : rangeTabLPS(), CabacNextState(), CabacRenormShift(), transIdxLPS(), rangeTabLPSShift(), rangeTabLPSRenormed() {
    for (int s = 0; s < 64; ++s) {
        // Masking with 3 makes the entry independent of valMPS (bit 3 of i) and of bit 2, which is
        // set for ranges of 256 and up. State byte 22 (pStateIdx 5, valMPS 1) with range 300 gives
        // 88 + 4 = 92, hence row 5, column 0: 111.
        for (int i = 0; i < 16; ++i) rangeTabLPS[16 * s + i] = kRangeTabLPS[s][i & 3];
        transIdxLPS[s] = kTransIdxLPS[s];
    }
    for (int i = 0; i < 256; ++i) {
        int p = i >> 2, mps = (i >> 1) & 1, lps = i & 1;
        int np, nmps, bin;
        if (lps) {
            np = kTransIdxLPS[p];
            // Only an LPS in state 0 swaps the MPS: index 1 yields byte 3, state 0 with valMPS and
            // bin both 1.
            nmps = p == 0 ? 1 - mps : mps;
            bin = 1 - mps;
        } else {
            np = p < 62 ? p + 1 : p;
            nmps = mps;
            bin = mps;
        }
        CabacNextState[i] = uint8_t((np << 2) | (nmps << 1) | bin);
    }
    // Starts at 1 because shifting 0 never reaches 256 and the loop would not end; entry 0 keeps
    // its initial zero.
    for (int r = 1; r < 512; ++r) {
        int s = 0;
        while ((r << s) < 256) ++s;
        CabacRenormShift[r] = uint8_t(s);
    }
    // Must follow the loops above, whose results it reads.
    for (int i = 0; i < 1024; ++i) {
        rangeTabLPSShift[i] = CabacRenormShift[rangeTabLPS[i]];
        // Needs 16 bits, as results lie in 256..511: 111 shifted by 2 is 444.
        rangeTabLPSRenormed[i] = uint16_t(rangeTabLPS[i] << rangeTabLPSShift[i]);
    }
}

// The header's extern declaration gives this constexpr object external linkage.
constexpr CabacEngineTables kCabacEngineTables;
