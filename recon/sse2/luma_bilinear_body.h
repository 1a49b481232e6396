// Reduced-precision luma interpolation: every position is one to four pavgb of the full
// samples G, H (right), M (below) and N (below right), in byte lanes, as
// recon/luma_interp_fast.cpp defines them. Included by luma_bilinear_sse2.cpp (16 samples
// per step: one row of a 16-wide block, two rows of an 8-wide one) and
// recon/avx2/luma_bilinear_avx2.cpp (QB_LUMA_AVX2: the 16-wide block two rows a step in
// 256-bit registers). The includer defines QB_LUMA_AVX2 and QB_LUMA_NAME (the exported
// names) and includes the intrinsics headers first.
namespace {

using namespace sse2;

inline __m128i Avg(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }

#if QB_LUMA_AVX2
inline __m256i Avg(__m256i a, __m256i b) { return _mm256_avg_epu8(a, b); }
#endif

// Position kPos from G, H, M and N of the same lanes (of either width).
template <int kPos, class V>
inline V Bilinear(V G, V H, V M, V N) {
    const V b = Avg(G, H), h = Avg(G, M), m = Avg(H, N), sb = Avg(M, N);
    if constexpr (kPos == 0)
        return G;
    else if constexpr (kPos == 1)
        return Avg(G, b);
    else if constexpr (kPos == 2)
        return b;
    else if constexpr (kPos == 3)
        return Avg(b, H);
    else if constexpr (kPos == 4)
        return Avg(G, h);
    else if constexpr (kPos == 5)
        return Avg(b, h);
    else if constexpr (kPos == 6)
        return Avg(b, Avg(b, sb));  // f: centre from the horizontal halves
    else if constexpr (kPos == 7)
        return Avg(b, m);
    else if constexpr (kPos == 8)
        return h;
    else if constexpr (kPos == 9)
        return Avg(h, Avg(h, m));  // i: centre from the vertical halves
    else if constexpr (kPos == 10)
        return Avg(b, sb);  // j
    else if constexpr (kPos == 11)
        return Avg(Avg(h, m), m);  // k
    else if constexpr (kPos == 12)
        return Avg(h, M);
    else if constexpr (kPos == 13)
        return Avg(h, sb);
    else if constexpr (kPos == 14)
        return Avg(Avg(b, sb), sb);  // q
    else
        return Avg(m, sb);  // r
}

// Positions without a horizontal fraction never read the column to the right, nor
// those without a vertical fraction the row below.
template <int W, int kPos, bool kAvg>
struct Position {
    static void Run(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
        constexpr int kUnitRows = 16 / W;
        constexpr bool kRight = (kPos & 3) != 0, kBelow = (kPos >> 2) != 0;
        const intptr_t s = src_stride, ds = dst_stride;
        if constexpr (kPos == 0 && W == 16) {
            Copy16<kAvg>(dst, src, height, ds, s);
            return;
        }
        int y = 0;
#if QB_LUMA_AVX2
        if constexpr (W == 16) {
            for (; y + 1 < height; y += 2, src += 2 * s, dst += 2 * ds) {
                const __m256i G = LoadRows2(src, s);
                const __m256i H = kRight ? LoadRows2(src + 1, s) : G;
                const __m256i M = kBelow ? LoadRows2(src + s, s) : G;
                const __m256i N = kRight && kBelow ? LoadRows2(src + s + 1, s) : G;
                __m256i v = Bilinear<kPos>(G, H, M, N);
                if constexpr (kAvg) v = Avg(v, LoadRows2(dst, ds));
                StoreRows2(dst, ds, v);
            }
        }
#endif
        // Every unit (with AVX2, a last odd row of a 16-wide block).
        for (; y < height; y += kUnitRows, src += kUnitRows * s, dst += kUnitRows * ds) {
            const __m128i G = LoadUnit<W>(src, s);
            const __m128i H = kRight ? LoadUnit<W>(src + 1, s) : G;
            const __m128i M = kBelow ? LoadUnit<W>(src + s, s) : G;
            const __m128i N = kRight && kBelow ? LoadUnit<W>(src + s + 1, s) : G;
            __m128i v = Bilinear<kPos>(G, H, M, N);
            if constexpr (kAvg) v = Avg(v, LoadUnit<W>(dst, ds));
            StoreUnit<W>(dst, ds, v);
        }
    }
};

template <int W, bool kAvg>
constexpr LumaPositions kPositions = PositionTable<Position, W, kAvg>(std::make_integer_sequence<int, 16>());

}  // namespace

const LumaPositions QB_LUMA_NAME(LumaPositions16_Bilinear)[2] = {kPositions<16, false>, kPositions<16, true>};

void QB_LUMA_NAME(LumaInterp16_Bilinear)(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                                         int src_stride, int xFrac, int yFrac, int average) {
    RunPosition(QB_LUMA_NAME(LumaPositions16_Bilinear)[average != 0], dst, src, height, dst_stride, src_stride,
                xFrac, yFrac);
}

#if !QB_LUMA_AVX2
void LumaInterp8_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                          int src_stride, int xFrac, int yFrac) {
    RunPosition(kPositions<8, false>, dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}
#endif
