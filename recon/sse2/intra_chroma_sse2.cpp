// Chroma intra prediction of 4:2:0 macroblocks (clause 8.3.4) with SSE2: whole 8-byte
// rows, the plane mode in 16-bit lanes (a + b (x - 3) + c (y - 3) + 16 always fits).
#include "recon/chroma_dc_rule.h"
#include "recon/sse2/intra_pred_sse2.h"
#include "recon/sse2/sse2_ops.h"

namespace {

using namespace sse2;

// Cr's neighbours relative to Cb's.
constexpr int kCrLeftOffset = 18;

inline __m128i Splat(int v) { return _mm_set1_epi8(static_cast<char>(v)); }

// One 8x8 plane; called once for Cb and once for Cr. Traced with top 10, 20 .. 80 and the corner
// and left column 0: H = 20 + 80 + 180 + 320 = 600, b = 10216 >> 5 = 319, c = 0, a = 1280. The
// first lane is 1280 - 957 + 16 = 339, giving 10, and the last 339 + 7 * 319 = 2572, giving 80, so
// the row repeats the top ramp.
void Plane1(const uint8_t* top, const uint8_t* left, intptr_t ls, uint8_t* dst, intptr_t ds) {
    const int corner = left[-ls];
    int H = 0, V = 0;
    for (int i = 0; i < 4; ++i) {
        // At i = 3 the index 2 - i is -1, which the corner stands in for; it is read from
        // left[-ls], one row above the column.
        H += (i + 1) * (top[4 + i] - (2 - i < 0 ? corner : top[2 - i]));
        V += (i + 1) * (left[(4 + i) * ls] - (2 - i < 0 ? corner : left[(2 - i) * ls]));
    }
    const int a = 16 * (left[7 * ls] + top[7]);
    const int b = (17 * H + 16) >> 5;
    const int c = (17 * V + 16) >> 5;
    const __m128i cv = _mm_set1_epi16(static_cast<int16_t>(c));
    __m128i row = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a - 3 * b - 3 * c + 16)),
                                _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)),
                                                _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    // Two rows per pass: row holds line y and next line y + 1, packed with saturation to 0..255
    // into one vector. Both stay unshifted so that c adds up exactly.
    for (int y = 0; y < 8; y += 2, dst += 2 * ds) {
        const __m128i next = _mm_add_epi16(row, cv);
        Store8x2(dst, ds, _mm_packus_epi16(_mm_srai_epi16(row, 5), _mm_srai_epi16(next, 5)));
        row = _mm_add_epi16(next, cv);
    }
}

// Only the low half of the SAD is read, which covers 8 lanes, so lanes 4 to 7 of the loaded vector
// must be zero. The sum is at most 1020.
inline int Sum4(const uint8_t* p) {
    return _mm_cvtsi128_si32(_mm_sad_epu8(Load4(p), _mm_setzero_si128()));
}

inline int SumLeft4(const uint8_t* p, intptr_t ls) { return p[0] + p[ls] + p[2 * ls] + p[3 * ls]; }

// DC of the four 4x4 blocks for availability code 4T + 2U + L (T: the row above, U and
// L: the upper and lower halves of the left column), clause 8.3.4.1 to 8.3.4.3.
template <int kCode>
void Dc1(const uint8_t* top, const uint8_t* left, intptr_t ls, uint8_t* dst, intptr_t ds) {
    // The code is a template argument, so these flags are constants and the tests below cost
    // nothing at run time.
    constexpr bool T = kCode & 4, U = kCode & 2, L = kCode & 1;
    int st0 = 0, st1 = 0, sl0 = 0, sl1 = 0;
    // An edge whose flag is clear is not read and its sums stay 0; ChromaDcValues gets the same
    // code and so knows which sums count. Code 5, for example, reads the top row and the lower
    // left half, leaving sl0 at 0.
    if (T) st0 = Sum4(top), st1 = Sum4(top + 4);
    if (U) sl0 = SumLeft4(left, ls);
    if (L) sl1 = SumLeft4(left + 4 * ls, ls);
    int v[4];
    ChromaDcValues<kCode>(st0, st1, sl0, sl1, v);
    // v is in raster order: v[0] and v[1] fill columns 0..3 and 4..7 of the upper four rows, v[2]
    // and v[3] those of the lower four.
    const __m128i upper = _mm_unpacklo_epi32(Splat(v[0]), Splat(v[1]));
    const __m128i lower = _mm_unpacklo_epi32(Splat(v[2]), Splat(v[3]));
    for (int y = 0; y < 4; ++y) Store8(dst + y * ds, upper);
    for (int y = 4; y < 8; ++y) Store8(dst + y * ds, lower);
}

template <int kCode>
void DcBoth(const uint8_t* top, const uint8_t* left, int left_stride, int top_plane_step,
            uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    // Both planes share the availability code and the strides; only the neighbour pointers and the
    // destination differ.
    Dc1<kCode>(top, left, left_stride, dst_cb, dst_stride);
    Dc1<kCode>(top + 2 * top_plane_step, left + kCrLeftOffset, left_stride, dst_cr, dst_stride);
}

}  // namespace

// The left column is unused, and the row above must be available since nothing here checks it.
void IntraChroma_Vertical(const uint8_t* top, const uint8_t*, int, int top_plane_step,
                          uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    const __m128i cb = Load8(top), cr = Load8(top + 2 * top_plane_step);
    for (int y = 0; y < 8; ++y) {
        Store8(dst_cb + y * static_cast<intptr_t>(dst_stride), cb);
        Store8(dst_cr + y * static_cast<intptr_t>(dst_stride), cr);
    }
}

// Needs the top row, the left column and the corner of both planes; none of them is checked here.
void IntraChroma_Plane(const uint8_t* top, const uint8_t* left, int left_stride,
                       int top_plane_step, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    Plane1(top, left, left_stride, dst_cb, dst_stride);
    Plane1(top + 2 * top_plane_step, left + kCrLeftOffset, left_stride, dst_cr, dst_stride);
}

// Defines an ordinary function with DcBoth's parameters for one fixed code, so the caller chooses
// the availability by choosing the function.
#define QB_CHROMA_DC(name, code)                                                            \
    void name(const uint8_t* top, const uint8_t* left, int left_stride, int top_plane_step, \
              uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {                           \
        DcBoth<code>(top, left, left_stride, top_plane_step, dst_cb, dst_cr, dst_stride);   \
    }

// The codes add up from 4 for the top, 2 for the upper left half and 1 for the lower:
// TopLeftBottom is 4 + 1 = 5, Left is 2 + 1 = 3.
QB_CHROMA_DC(IntraChroma_DC_None, 0)
QB_CHROMA_DC(IntraChroma_DC_LeftBottom, 1)
QB_CHROMA_DC(IntraChroma_DC_LeftTop, 2)
QB_CHROMA_DC(IntraChroma_DC_Left, 3)
QB_CHROMA_DC(IntraChroma_DC_Top, 4)
QB_CHROMA_DC(IntraChroma_DC_TopLeftBottom, 5)
QB_CHROMA_DC(IntraChroma_DC_TopLeftTop, 6)
QB_CHROMA_DC(IntraChroma_DC_All, 7)

#undef QB_CHROMA_DC
