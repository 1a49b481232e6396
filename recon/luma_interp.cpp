// Exact luma interpolation. Each position is one or two position kernels; the second
// kernel averages its half sample into the first one's result in the destination.
#include "recon/luma_interp.h"

#include <cstring>

#include "recon/kernel_types.h"
#include "recon/luma_position_table.h"
#include "recon/pixel_ops.h"

namespace {

// 6-tap sums E - 5F + 20G + 20H - 5I + J along a row (step 1) or a column (step stride).
inline int Tap6(const uint8_t* p, int step) {
    return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] +
           p[3 * step];
}

inline int Half(int tap_sum) { return Clip1((tap_sum + 16) >> 5); }

enum class Avg { kNone,
                 kLeft,
                 kRight,
                 kDst };

template <int W, Avg kAvg>
void Horizontal(const uint8_t* src, int src_stride, int height, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride)
        for (int x = 0; x < W; ++x) {
            const int b = Half(Tap6(src + x, 1));
            if constexpr (kAvg == Avg::kNone) dst[x] = static_cast<uint8_t>(b);
            else if constexpr (kAvg == Avg::kLeft) dst[x] = Avg2(src[x], b);
            else if constexpr (kAvg == Avg::kRight) dst[x] = Avg2(src[x + 1], b);
            else dst[x] = Avg2(dst[x], b);
        }
}

// kLeft stands for the sample above (G), kRight for the one below (M).
template <int W, Avg kAvg>
void Vertical(const uint8_t* src, int src_stride, int height, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride)
        for (int x = 0; x < W; ++x) {
            const int h = Half(Tap6(src + x, src_stride));
            if constexpr (kAvg == Avg::kNone) dst[x] = static_cast<uint8_t>(h);
            else if constexpr (kAvg == Avg::kLeft) dst[x] = Avg2(src[x], h);
            else if constexpr (kAvg == Avg::kRight) dst[x] = Avg2(src[x + src_stride], h);
            else dst[x] = Avg2(dst[x], h);
        }
}

// Centre j = Clip1((j1 + 512) >> 10), j1 the 6-tap of the unrounded horizontal sums of
// the six rows around; exact in 32 bits (j1 lies within +-2^21).
template <int W>
void Centre(const uint8_t* src, int src_stride, int height, uint8_t* dst, int dst_stride) {
    int t[16 + 5][W];
    const uint8_t* row = src - 2 * src_stride;
    for (int r = 0; r < height + 5; ++r, row += src_stride)
        for (int x = 0; x < W; ++x) t[r][x] = Tap6(row + x, 1);
    for (int y = 0; y < height; ++y, dst += dst_stride)
        for (int x = 0; x < W; ++x) {
            const int j1 = t[y][x] - 5 * t[y + 1][x] + 20 * t[y + 2][x] + 20 * t[y + 3][x] -
                           5 * t[y + 4][x] + t[y + 5][x];
            dst[x] = Clip1((j1 + 512) >> 10);
        }
}

template <int W>
void Copy(const uint8_t* src, int src_stride, int height, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride)
        std::memcpy(dst, src, W);
}

// Source of a kernel relative to G: G itself, the sample to its right, or the one below.
enum SrcAt : uint8_t { kAtG,
                       kAtRight,
                       kAtBelow };

struct PositionPlan {
    LumaPositionFn* first;
    SrcAt first_at;
    LumaPositionFn* second;  // null: one kernel
    SrcAt second_at;
};

template <int W>
struct Plans {
    static constexpr LumaPositionFn* H = Horizontal<W, Avg::kNone>;
    static constexpr LumaPositionFn* HL = Horizontal<W, Avg::kLeft>;
    static constexpr LumaPositionFn* HR = Horizontal<W, Avg::kRight>;
    static constexpr LumaPositionFn* HD = Horizontal<W, Avg::kDst>;
    static constexpr LumaPositionFn* V = Vertical<W, Avg::kNone>;
    static constexpr LumaPositionFn* VU = Vertical<W, Avg::kLeft>;
    static constexpr LumaPositionFn* VD = Vertical<W, Avg::kRight>;
    static constexpr LumaPositionFn* VA = Vertical<W, Avg::kDst>;
    static constexpr LumaPositionFn* J = Centre<W>;
    // Indexed by xFrac + 4 * yFrac: G a b c / d e f g / h i j k / n p q r.
    // clang-format off
  static constexpr PositionPlan kPlan[16] = {
      {Copy<W>, kAtG, nullptr, kAtG}, {HL, kAtG, nullptr, kAtG},
      {H, kAtG, nullptr, kAtG},       {HR, kAtG, nullptr, kAtG},
      {VU, kAtG, nullptr, kAtG},      {V, kAtG, HD, kAtG},
      {J, kAtG, HD, kAtG},            {V, kAtRight, HD, kAtG},
      {V, kAtG, nullptr, kAtG},       {J, kAtG, VA, kAtG},
      {J, kAtG, nullptr, kAtG},       {J, kAtG, VA, kAtRight},
      {VD, kAtG, nullptr, kAtG},      {V, kAtG, HD, kAtBelow},
      {J, kAtG, HD, kAtBelow},        {V, kAtRight, HD, kAtBelow},
  };
    // clang-format on
};

inline const uint8_t* At(const uint8_t* src, int src_stride, SrcAt at) {
    return at == kAtG ? src : at == kAtRight ? src + 1
                                             : src + src_stride;
}

template <int W>
void Interpolate(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                 int xFrac, int yFrac) {
    const PositionPlan& p = Plans<W>::kPlan[(xFrac & 3) + 4 * (yFrac & 3)];
    p.first(At(src, src_stride, p.first_at), src_stride, height, dst, dst_stride);
    if (p.second) p.second(At(src, src_stride, p.second_at), src_stride, height, dst, dst_stride);
}

struct Exact16 {
    template <int kPos>
    static void Run(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride) {
        Interpolate<16>(dst, src, height, dst_stride, src_stride, kPos & 3, kPos >> 2);
    }
};

}  // namespace

const LumaPositions LumaPositions16_C[2] = {PortablePositions16<Exact16, false>(),
                                            PortablePositions16<Exact16, true>()};

void LumaInterp16_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                    int xFrac, int yFrac, int average) {
    LumaPositions16_C[average != 0].at[(xFrac & 3) + 4 * (yFrac & 3)](dst, src, height, dst_stride, src_stride);
}

void LumaInterp8_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                   int xFrac, int yFrac) {
    Interpolate<8>(dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}

void LumaInterp4_C(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
                   int xFrac, int yFrac) {
    Interpolate<4>(dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}
