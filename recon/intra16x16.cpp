// Intra_16x16 luma prediction, clause 8.3.3.
#include <cstring>

#include "recon/intra_pred.h"
#include "recon/pixel_ops.h"

namespace {

void Predict16Dc(const uint32_t* avail, const uint8_t* top, const uint8_t* left,
                 int left_stride, uint8_t* dst, int dst_stride) {
    // The left column counts only when both of its halves are available (MBAFF pairs
    // may give them different availability).
    const uint32_t lm = avail[kAvailLeft];
    // A left column with only one half available is ignored completely, not averaged over eight
    // samples.
    const bool l = (lm & 0x8000u) && (lm & 0x80u);
    const bool t = (avail[kAvailTop] & 0x8000u) != 0;
    int st = 0, sl = 0;
    if (t)
        for (int x = 0; x < 16; ++x) st += top[x];
    if (l)
        for (int y = 0; y < 16; ++y) sl += left[y * left_stride];
    // Mid-grey for 8-bit samples, kept when neither edge is available.
    int v = 128;
    // Both edges make 32 samples, hence the shift by 5; a single edge makes 16 and shifts by 4. A
    // top of 100s and a left of 51s give (1600 + 816 + 16) >> 5 = 76.
    if (t && l) v = (st + sl + 16) >> 5;
    else if (t) v = (st + 8) >> 4;
    else if (l) v = (sl + 8) >> 4;
    for (int y = 0; y < 16; ++y) std::memset(dst + y * dst_stride, v, 16);
}

void Predict16Plane(const uint8_t* top, const uint8_t* left, int left_stride, uint8_t* dst,
                    int dst_stride) {
    // p[-1, -1] stands where an index reaches -1.
    auto T = [&](int x) { return x < 0 ? left[-left_stride] : top[x]; };
    auto L = [&](int y) { return left[y * left_stride]; };
    int H = 0, V = 0;
    for (int i = 0; i < 8; ++i) {
        // At i = 7 the index 6 - i reaches -1, so the corner sample is read through the left
        // pointer and must exist one stride above it.
        H += (i + 1) * (T(8 + i) - T(6 - i));
        V += (i + 1) * (L(8 + i) - (6 - i < 0 ? left[-left_stride] : L(6 - i)));
    }
    const int a = 16 * (L(15) + T(15));
    const int b = (5 * H + 32) >> 6;
    const int c = (5 * V + 32) >> 6;
    for (int y = 0; y < 16; ++y) {
        // Starts each row at x = 0 with the rounding term included, then adds b per column. Flat
        // neighbours of 100 give b = c = 0 and (3200 + 16) >> 5 = 100. Steep gradients can leave
        // 0..255, hence the clip.
        int acc = a + c * (y - 7) - 7 * b + 16;
        for (int x = 0; x < 16; ++x, acc += b) dst[y * dst_stride + x] = Clip1(acc >> 5);
    }
}

}  // namespace

// Only mode 2 looks at intra_avail; for the others the caller must ensure that the edges they read
// exist. An unknown mode leaves dst untouched.
void Intra16x16_Predict_C(const uint32_t* intra_avail, const uint8_t* top, const uint8_t* left,
                          int left_stride, uint8_t* dst, int dst_stride, int mode) {
    switch (mode) {
    case 0:
        for (int y = 0; y < 16; ++y) std::memcpy(dst + y * dst_stride, top, 16);
        break;
    case 1:
        for (int y = 0; y < 16; ++y) std::memset(dst + y * dst_stride, left[y * left_stride], 16);
        break;
    case 2:
        Predict16Dc(intra_avail, top, left, left_stride, dst, dst_stride);
        break;
    case 3:
        Predict16Plane(top, left, left_stride, dst, dst_stride);
        break;
    default:
        break;
    }
}
