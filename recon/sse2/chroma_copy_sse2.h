// The whole-sample copies of the 8-wide chroma kernels (ChromaInterp8's SSSE3 and AVX2
// forms), shared by both files; internal linkage, so that each file keeps its own.
#pragma once

#include <cstdint>

#include "recon/sse2/sse2_ops.h"

namespace {

// One row of both planes copied (or averaged into the destination).
template <bool kAverage>
[[gnu::always_inline]] inline void CopyRow8(const uint8_t* cb, const uint8_t* cr, uint8_t* dcb,
                                            uint8_t* dcr) {
    __m128i b = sse2::Load8(cb), c = sse2::Load8(cr);
    if constexpr (kAverage) {
        b = _mm_avg_epu8(b, sse2::Load8(dcb));
        c = _mm_avg_epu8(c, sse2::Load8(dcr));
    }
    sse2::Store8(dcb, b);
    sse2::Store8(dcr, c);
}

// Whole-sample positions: four rows a turn (partitions have 8 or 4 chroma rows), the
// rows beyond a multiple of four first.
template <bool kAverage>
void CopyRows8(const uint8_t* cb, const uint8_t* cr, intptr_t s, uint8_t* dcb, uint8_t* dcr,
               intptr_t ds, int rows) {
    for (int r = rows & 3; r > 0; --r, cb += s, cr += s, dcb += ds, dcr += ds)
        CopyRow8<kAverage>(cb, cr, dcb, dcr);
    for (int r = rows >> 2; r > 0; --r, cb += 4 * s, cr += 4 * s, dcb += 4 * ds, dcr += 4 * ds) {
        CopyRow8<kAverage>(cb, cr, dcb, dcr);
        CopyRow8<kAverage>(cb + s, cr + s, dcb + ds, dcr + ds);
        CopyRow8<kAverage>(cb + 2 * s, cr + 2 * s, dcb + 2 * ds, dcr + 2 * ds);
        CopyRow8<kAverage>(cb + 3 * s, cr + 3 * s, dcb + 3 * ds, dcr + 3 * ds);
    }
}

}  // namespace
