// Reduced-precision luma interpolation for non-reference pictures without full quality:
// half samples are two-tap averages, quarter samples averages of those, no 6-tap filter.
#include <cstring>

#include "recon/luma_interp.h"
#include "recon/pixel_ops.h"

namespace {

// One output sample from G, H (right), M (below), N (below right) at position
// xFrac + 4 * yFrac. The nesting of the averages is part of the result.
inline int BilinearSample(int G, int H, int M, int N, int pos) {
  const int b = Avg2(G, H), h = Avg2(G, M), m = Avg2(H, N), s = Avg2(M, N);
  switch (pos) {
    case 0: return G;
    case 1: return Avg2(G, b);
    case 2: return b;
    case 3: return Avg2(b, H);
    case 4: return Avg2(G, h);
    case 5: return Avg2(b, h);
    case 6: return Avg2(b, Avg2(b, s));   // f: centre from the horizontal halves
    case 7: return Avg2(b, m);
    case 8: return h;
    case 9: return Avg2(h, Avg2(h, m));   // i: centre from the vertical halves
    case 10: return Avg2(b, s);           // j
    case 11: return Avg2(Avg2(h, m), m);  // k
    case 12: return Avg2(h, M);
    case 13: return Avg2(h, s);
    case 14: return Avg2(Avg2(b, s), s);  // q
    default: return Avg2(m, s);           // r
  }
}

template <int W>
void Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride, int src_stride,
              int xFrac, int yFrac) {
  const int pos = (xFrac & 3) + 4 * (yFrac & 3);
  if (pos == 0) {
    for (int y = 0; y < height; ++y) std::memcpy(dst + y * dst_stride, src + y * src_stride, W);
    return;
  }
  // Positions without a vertical fraction never read the row below, nor those without
  // a horizontal fraction the column to the right.
  const int dx = xFrac ? 1 : 0;
  const int dy = yFrac ? src_stride : 0;
  for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride)
    for (int x = 0; x < W; ++x) {
      const uint8_t* g = src + x;
      dst[x] = static_cast<uint8_t>(BilinearSample(g[0], g[dx], g[dy], g[dy + dx], pos));
    }
}

}  // namespace

void LumaInterp16_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                           int src_stride, int xFrac, int yFrac, int average) {
  if (!average) {
    Bilinear<16>(dst, src, height, dst_stride, src_stride, xFrac, yFrac);
    return;
  }
  alignas(16) uint8_t pred[16 * 16];
  Bilinear<16>(pred, src, height, 16, src_stride, xFrac, yFrac);
  for (int y = 0; y < height; ++y, dst += dst_stride)
    for (int x = 0; x < 16; ++x) dst[x] = Avg2(dst[x], pred[16 * y + x]);
}

void LumaInterp8_Bilinear(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                          int src_stride, int xFrac, int yFrac) {
  Bilinear<8>(dst, src, height, dst_stride, src_stride, xFrac, yFrac);
}
