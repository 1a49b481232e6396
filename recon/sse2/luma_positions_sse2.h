// The 16 quarter-sample positions of a vectorised luma kernel family as one table,
// indexed by xFrac + 4 * yFrac. Each kernel file keeps its tables in an unnamed
// namespace (a table inside an inline function would be shared between the files).
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace sse2 {

using LumaBlockFn = void (*)(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                             int src_stride);

// P<W, kPos, kAvg>::Run computes position kPos of a W-wide block (kAvg: averaged into dst).
template <template <int, int, bool> class P, int W, bool kAvg, int... kPos>
constexpr std::array<LumaBlockFn, 16> PositionTable(std::integer_sequence<int, kPos...>) {
    return {P<W, kPos, kAvg>::Run...};
}

inline void RunPosition(const std::array<LumaBlockFn, 16>& table, uint8_t* dst, const uint8_t* src,
                        int height, int dst_stride, int src_stride, int xFrac, int yFrac) {
    table[(xFrac & 3) + 4 * (yFrac & 3)](dst, src, height, dst_stride, src_stride);
}

}  // namespace sse2
