// The position tables of the portable 16-wide luma kernels (recon/luma_interp.cpp and
// recon/luma_interp_fast.cpp): one averaging step for both families.
#pragma once

#include <cstdint>
#include <utility>

#include "recon/kernel_types.h"
#include "recon/pixel_ops.h"

// K::Run<kPos>(dst, src, height, dst_stride, src_stride) writes position kPos of a
// 16-wide block; the averaged form averages it into dst.
template <class K, int kPos>
void AveragedPosition16(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
    alignas(16) uint8_t pred[16 * 16];
    K::template Run<kPos>(pred, src, height, 16, src_stride);
    for (int y = 0; y < height; ++y, dst += dst_stride)
        for (int x = 0; x < 16; ++x) dst[x] = Avg2(dst[x], pred[16 * y + x]);
}

template <class K, bool kAvg, int... kPos>
constexpr LumaPositions PortablePositions16(std::integer_sequence<int, kPos...>) {
    if constexpr (kAvg)
        return {{AveragedPosition16<K, kPos>...}};
    else
        return {{K::template Run<kPos>...}};
}

// The 16 positions of K, into the destination or (kAvg) averaged into it.
template <class K, bool kAvg>
constexpr LumaPositions PortablePositions16() {
    return PortablePositions16<K, kAvg>(std::make_integer_sequence<int, 16>());
}
