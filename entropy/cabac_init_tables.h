// The (m, n) pairs of CABAC context initialisation (clause 9.3.1.1, Tables 9-12 to 9-25)
// for ctxIdx 0..459, which cover every context of 8-bit 4:2:0 streams.
#pragma once

#include <cstdint>

struct CabacInitPair {
    int8_t m;
    int8_t n;
};

// Columns: 0 I slices, 1 + cabac_init_idc for P and B slices. Pairs a column does not
// use (the P/B-only elements in the I column, ctxIdx 276) hold (0, 64).
constexpr int kCabacInitColumns = 4;
constexpr int kCabacInitCtxCount = 460;

struct CabacInitTableData {
    CabacInitPair pair[kCabacInitColumns][kCabacInitCtxCount];
    constexpr CabacInitTableData();
};
extern const CabacInitTableData CabacInitTable;
