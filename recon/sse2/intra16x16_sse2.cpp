// Intra_16x16 luma prediction (clause 8.3.3) with SSE2: whole 16-byte rows; the plane
// mode in 16-bit lanes, in which a + b (x - 7) + c (y - 7) + 16 always fits.
#include "recon/intra_pred.h"
#include "recon/sse2/intra_pred_sse2.h"
#include "recon/sse2/sse2_ops.h"

namespace {

using namespace sse2;

// One vector goes to all 16 rows; the vertical and DC modes both end here.
inline void Fill16(uint8_t* dst, intptr_t stride, __m128i row) {
    for (int y = 0; y < 16; ++y) Store16(dst + y * stride, row);
}

// Rounded mean of whichever edges are available, or 128 with neither. Both edges give 32 samples
// and a shift by 5, one edge 16 samples and a shift by 4. With top all 100 and left all 51, (1600
// + 816 + 16) >> 5 = 76.
int DcValue(const uint32_t* avail, const uint8_t* top, const uint8_t* left, intptr_t ls) {
    // The left column counts only when both of its halves are available (MBAFF pairs
    // may give them different availability).
    const uint32_t lm = avail[kAvailLeft];
    const bool l = (lm & 0x8000u) && (lm & 0x80u);
    const bool t = (avail[kAvailTop] & 0x8000u) != 0;
    int st = 0, sl = 0;
    if (t) {
        // The SAD against zero leaves a sum of 8 samples in each 64-bit half, so the high half is
        // brought down and added.
        const __m128i sad = _mm_sad_epu8(Load16(top), _mm_setzero_si128());
        st = _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sad, sad));
    }
    if (l)
        for (int y = 0; y < 16; ++y) sl += left[y * ls];
    if (t && l) return (st + sl + 16) >> 5;
    if (t) return (st + 8) >> 4;
    if (l) return (sl + 8) >> 4;
    return 128;
}

void Plane(const uint8_t* top, const uint8_t* left, intptr_t ls, uint8_t* dst, intptr_t ds) {
    const int corner = left[-ls];
    int H = 0, V = 0;
    for (int i = 0; i < 8; ++i) {
        // At i = 7 the index 6 - i is -1, and the corner comes from left[-ls] for both gradients;
        // top[-1] is not read.
        H += (i + 1) * (top[8 + i] - (6 - i < 0 ? corner : top[6 - i]));
        V += (i + 1) * (left[(8 + i) * ls] - (6 - i < 0 ? corner : left[(6 - i) * ls]));
    }
    const int a = 16 * (left[15 * ls] + top[15]);
    const int b = (5 * H + 32) >> 6;
    const int c = (5 * V + 32) >> 6;
    const __m128i bv = _mm_set1_epi16(static_cast<int16_t>(b));
    const __m128i cv = _mm_set1_epi16(static_cast<int16_t>(c));
    // The unshifted value at x = 0, y = 0. With all neighbours 100, b = c = 0 and a = 3200, so
    // every sample is 3216 >> 5 = 100.
    const __m128i start = _mm_set1_epi16(static_cast<int16_t>(a - 7 * b - 7 * c + 16));
    __m128i lo = _mm_add_epi16(start, _mm_mullo_epi16(bv, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    __m128i hi =
        _mm_add_epi16(start, _mm_mullo_epi16(bv, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)));
    for (int y = 0; y < 16; ++y, dst += ds) {
        // The unsigned saturating pack does the clip to 0..255. lo and hi stay unshifted, so
        // adding c row by row accumulates no rounding error.
        Store16(dst, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5)));
        lo = _mm_add_epi16(lo, cv);
        hi = _mm_add_epi16(hi, cv);
    }
}

}  // namespace

void Intra16x16_Predict(const uint32_t* intra_avail, const uint8_t* top, const uint8_t* left,
                        int left_stride, uint8_t* dst, int dst_stride, int mode) {
    const intptr_t ls = left_stride, ds = dst_stride;
    // Only mode 2 consults intra_avail; for the others the caller must ensure the edges exist. An
    // unknown mode leaves dst unwritten.
    switch (mode) {
    case 0:
        Fill16(dst, ds, Load16(top));
        break;
    case 1:
        for (int y = 0; y < 16; ++y)
            Store16(dst + y * ds, _mm_set1_epi8(static_cast<char>(left[y * ls])));
        break;
    case 2:
        Fill16(dst, ds, _mm_set1_epi8(static_cast<char>(DcValue(intra_avail, top, left, ls))));
        break;
    case 3:
        Plane(top, left, ls, dst, ds);
        break;
    default:
        break;
    }
}
