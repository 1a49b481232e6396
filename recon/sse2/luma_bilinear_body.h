// Reduced-precision luma interpolation with SSE2: every position is one to four pavgb
// of the full samples G, H (right), M (below) and N (below right), in byte lanes, as
// recon/luma_interp_fast.cpp defines them. 16 samples per step: one row of a 16-wide
// block, two rows of an 8-wide one.
#include "recon/sse2/luma_interp_sse2.h"
#include "recon/sse2/luma_positions_sse2.h"
#include "recon/sse2/sse2_ops.h"

namespace {

using namespace sse2;

template <int W>
inline __m128i LoadUnit(const uint8_t* p, intptr_t s) {
    if constexpr (W == 16)
        return Load16(p);
    else
        return Load8x2(p, s);
}

template <int W>
inline void StoreUnit(uint8_t* p, intptr_t s, __m128i v) {
    if constexpr (W == 16)
        Store16(p, v);
    else
        Store8x2(p, s, v);
}

inline __m128i Avg(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }

// Positions without a horizontal fraction never read the column to the right, nor
// those without a vertical fraction the row below.
template <int W, int kPos, bool kAvg>
struct Position {
    static void Run(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
        constexpr int kUnitRows = 16 / W;
        constexpr bool kRight = (kPos & 3) != 0, kBelow = (kPos >> 2) != 0;
        const intptr_t s = src_stride, ds = dst_stride;
        for (int y = 0; y < height; y += kUnitRows, src += kUnitRows * s, dst += kUnitRows * ds) {
            const __m128i G = LoadUnit<W>(src, s);
            __m128i H = G, M = G, N = G;
            if constexpr (kRight) H = LoadUnit<W>(src + 1, s);
            if constexpr (kBelow) M = LoadUnit<W>(src + s, s);
            if constexpr (kRight && kBelow) N = LoadUnit<W>(src + s + 1, s);
            const __m128i b = Avg(G, H), h = Avg(G, M), m = Avg(H, N), sb = Avg(M, N);
            __m128i v;
            if constexpr (kPos == 0)
                v = G;
            else if constexpr (kPos == 1)
                v = Avg(G, b);
            else if constexpr (kPos == 2)
                v = b;
            else if constexpr (kPos == 3)
                v = Avg(b, H);
            else if constexpr (kPos == 4)
                v = Avg(G, h);
            else if constexpr (kPos == 5)
                v = Avg(b, h);
            else if constexpr (kPos == 6)
                v = Avg(b, Avg(b, sb));  // f: centre from the horizontal halves
            else if constexpr (kPos == 7)
                v = Avg(b, m);
            else if constexpr (kPos == 8)
                v = h;
            else if constexpr (kPos == 9)
                v = Avg(h, Avg(h, m));  // i: centre from the vertical halves
            else if constexpr (kPos == 10)
                v = Avg(b, sb);  // j
            else if constexpr (kPos == 11)
                v = Avg(Avg(h, m), m);  // k
            else if constexpr (kPos == 12)
                v = Avg(h, M);
            else if constexpr (kPos == 13)
                v = Avg(h, sb);
            else if constexpr (kPos == 14)
                v = Avg(Avg(b, sb), sb);  // q
            else
                v = Avg(m, sb);  // r
            if constexpr (kAvg) v = Avg(v, LoadUnit<W>(dst, ds));
            StoreUnit<W>(dst, ds, v);
        }
    }
};

template <int W, bool kAvg>
constexpr std::array<LumaBlockFn, 16> kPositions =
    PositionTable<Position, W, kAvg>(std::make_integer_sequence<int, 16>());

}  // namespace

void LumaInterp16_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                           int src_stride, int xFrac, int yFrac, int average) {
    if (average)
        RunPosition(kPositions<16, true>, dst, src, height, dst_stride, src_stride, xFrac, yFrac);
    else
        RunPosition(kPositions<16, false>, dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}

void LumaInterp8_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                          int src_stride, int xFrac, int yFrac) {
    RunPosition(kPositions<8, false>, dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}
