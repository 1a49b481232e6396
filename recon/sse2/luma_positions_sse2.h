// The 16 quarter-sample positions of a vectorised luma kernel family as one table,
// indexed by xFrac + 4 * yFrac. Each kernel file keeps its tables in an unnamed
// namespace (a table inside an inline function would be shared between the files).
#pragma once

#include <cstdint>
#include <utility>

#include "recon/kernel_types.h"
#include "recon/sse2/sse2_ops.h"

namespace sse2 {

// P<W, kPos, kAvg>::Run computes position kPos of a W-wide block (kAvg: averaged into dst).
template <template <int, int, bool> class P, int W, bool kAvg, int... kPos>
constexpr LumaPositions PositionTable(std::integer_sequence<int, kPos...>) {
    return {{P<W, kPos, kAvg>::Run...}};
}

inline void RunPosition(const LumaPositions& table, uint8_t* dst, const uint8_t* src, int height,
                        int dst_stride, int src_stride, int xFrac, int yFrac) {
    table.at[(xFrac & 3) + 4 * (yFrac & 3)](dst, src, height, dst_stride, src_stride);
}

// The full-sample position of a 16-wide block (of both kernel families), four rows a
// turn: the most frequent position, whose loop steps would otherwise be half its work.
template <bool kAvg>
inline void Copy16(uint8_t* dst, const uint8_t* src, int height, intptr_t ds, intptr_t s) {
    auto row = [](uint8_t* d, const uint8_t* p) {
        __m128i v = Load16(p);
        if constexpr (kAvg) v = _mm_avg_epu8(v, Load16(d));
        Store16(d, v);
    };
    for (int n = height & 3; n > 0; --n, src += s, dst += ds) row(dst, src);
    for (int n = height >> 2; n > 0; --n, src += 4 * s, dst += 4 * ds) {
        row(dst, src);
        row(dst + ds, src + s);
        row(dst + 2 * ds, src + 2 * s);
        row(dst + 3 * ds, src + 3 * s);
    }
}

}  // namespace sse2
