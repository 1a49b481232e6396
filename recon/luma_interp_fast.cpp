// Reduced-precision luma interpolation for non-reference pictures without full quality:
// half samples are two-tap averages, quarter samples averages of those, no 6-tap filter.
#include <array>
#include <cstring>
#include <utility>

#include "recon/luma_interp.h"
#include "recon/luma_position_table.h"
#include "recon/pixel_ops.h"

namespace {

// One output sample from G, H (right), M (below), N (below right) at position
// kPos = xFrac + 4 * yFrac. The nesting of the averages is part of the result.
template <int kPos>
inline int BilinearSample(int G, int H, int M, int N) {
    const int b = Avg2(G, H), h = Avg2(G, M), m = Avg2(H, N), s = Avg2(M, N);
    if constexpr (kPos == 1) return Avg2(G, b);
    else if constexpr (kPos == 2) return b;
    else if constexpr (kPos == 3) return Avg2(b, H);
    else if constexpr (kPos == 4) return Avg2(G, h);
    else if constexpr (kPos == 5) return Avg2(b, h);
    else if constexpr (kPos == 6) return Avg2(b, Avg2(b, s));  // f: centre from the horizontal halves
    else if constexpr (kPos == 7) return Avg2(b, m);
    else if constexpr (kPos == 8) return h;
    else if constexpr (kPos == 9) return Avg2(h, Avg2(h, m));   // i: centre from the vertical halves
    else if constexpr (kPos == 10) return Avg2(b, s);           // j
    else if constexpr (kPos == 11) return Avg2(Avg2(h, m), m);  // k
    else if constexpr (kPos == 12) return Avg2(h, M);
    else if constexpr (kPos == 13) return Avg2(h, s);
    else if constexpr (kPos == 14) return Avg2(Avg2(b, s), s);  // q
    else if constexpr (kPos == 15) return Avg2(m, s);           // r
    else return G;
}

template <int W, int kPos>
void BilinearAt(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
    if constexpr (kPos == 0) {
        for (int y = 0; y < height; ++y) std::memcpy(dst + y * dst_stride, src + y * src_stride, W);
    } else {
        // Positions without a vertical fraction never read the row below, nor those without
        // a horizontal fraction the column to the right.
        constexpr int dx = (kPos & 3) ? 1 : 0;
        const int dy = (kPos >> 2) ? src_stride : 0;
        for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride)
            for (int x = 0; x < W; ++x) {
                const uint8_t* g = src + x;
                dst[x] = static_cast<uint8_t>(BilinearSample<kPos>(g[0], g[dx], g[dy], g[dy + dx]));
            }
    }
}

using BilinearFn = void (*)(uint8_t*, const uint8_t*, int, int, int);

template <int W, int... kPos>
constexpr std::array<BilinearFn, 16> BilinearTable(std::integer_sequence<int, kPos...>) {
    return {BilinearAt<W, kPos>...};
}

template <int W>
void Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
              int xFrac, int yFrac) {
    static constexpr std::array<BilinearFn, 16> kTable =
        BilinearTable<W>(std::make_integer_sequence<int, 16>());
    kTable[(xFrac & 3) + 4 * (yFrac & 3)](dst, src, height, dst_stride, src_stride);
}

struct Bilinear16 {
    template <int kPos>
    static void Run(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
        BilinearAt<16, kPos>(dst, src, height, dst_stride, src_stride);
    }
};

}  // namespace

const LumaPositions LumaPositions16_Bilinear_C[2] = {PortablePositions16<Bilinear16, false>(),
                                                     PortablePositions16<Bilinear16, true>()};

void LumaInterp16_Bilinear_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                             int src_stride, int xFrac, int yFrac, int average) {
    LumaPositions16_Bilinear_C[average != 0].at[(xFrac & 3) + 4 * (yFrac & 3)](dst, src, height, dst_stride,
                                                                               src_stride);
}

void LumaInterp8_Bilinear_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                            int src_stride, int xFrac, int yFrac) {
    Bilinear<8>(dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}
