// Chroma intra prediction of 4:2:0 macroblocks, clause 8.3.4; Cb and Cr in one call.
#include <cstring>

#include "recon/chroma_dc_rule.h"
#include "recon/intra_pred.h"
#include "recon/pixel_ops.h"

namespace {

// Cr's neighbours relative to Cb's.
constexpr int kCrLeftOffset = 18;

// The distance between the top rows depends on the caller's plane step, unlike that between the
// left columns, which is the fixed kCrLeftOffset.
inline const uint8_t* CrTop(const uint8_t* top, int top_plane_step) {
    return top + 2 * top_plane_step;
}

void Horizontal1(const uint8_t* left, int left_stride, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < 8; ++y) std::memset(dst + y * dst_stride, left[y * left_stride], 8);
}

void Vertical1(const uint8_t* top, uint8_t* dst, int dst_stride) {
    for (int y = 0; y < 8; ++y) std::memcpy(dst + y * dst_stride, top, 8);
}

void Plane1(const uint8_t* top, const uint8_t* left, int left_stride, uint8_t* dst,
            int dst_stride) {
    // Taken from the saved corner above the left column and not from top[-1].
    const int corner = left[-left_stride];
    int H = 0, V = 0;
    for (int i = 0; i < 4; ++i) {
        // Weighted differences of samples mirrored about position 3. At i = 3 the mirror index is
        // -1, which is the corner; for V, too, the corner has to be fetched separately. A top row
        // of 10, 20 .. 80 with corner 0 gives H = 20 + 80 + 180 + 320 = 600.
        H += (i + 1) * (top[4 + i] - (2 - i < 0 ? corner : top[2 - i]));
        V += (i + 1) * (left[(4 + i) * left_stride] - (2 - i < 0 ? corner : left[(2 - i) * left_stride]));
    }
    const int a = 16 * (left[7 * left_stride] + top[7]);
    // Slope per sample in units of 1/32: H = 600 gives 10216 >> 5 = 319, close to 10 per sample.
    const int b = (17 * H + 16) >> 5;  // equals (34 H + 32) >> 6
    const int c = (17 * V + 16) >> 5;
    for (int y = 0; y < 8; ++y) {
        // The plane's value at x = 0 with the rounding 16 included; adding b per column then
        // replaces a multiplication for every sample.
        int acc = a + c * (y - 3) - 3 * b + 16;
        // The plane is extrapolated from the edges and can leave the 8-bit range, hence the
        // clipping.
        for (int x = 0; x < 8; ++x, acc += b) dst[y * dst_stride + x] = Clip1(acc >> 5);
    }
}

// DC of the four 4x4 blocks for availability code 4T + 2U + L (T: the row above, U and
// L: the upper and lower halves of the left column), clause 8.3.4.1 to 8.3.4.3.
template <int kCode>
void Dc1(const uint8_t* top, const uint8_t* left, int left_stride, uint8_t* dst,
         int dst_stride) {
    constexpr bool T = kCode & 4, U = kCode & 2, L = kCode & 1;
    int st0 = 0, st1 = 0, sl0 = 0, sl1 = 0;
    // Sums of absent neighbours stay 0 and their samples are not read; kCode tells ChromaDcValues
    // which sums count.
    if (T)
        for (int i = 0; i < 4; ++i) st0 += top[i], st1 += top[4 + i];
    if (U)
        for (int i = 0; i < 4; ++i) sl0 += left[i * left_stride];
    if (L)
        for (int i = 0; i < 4; ++i) sl1 += left[(4 + i) * left_stride];
    int v[4];
    ChromaDcValues<kCode>(st0, st1, sl0, sl1, v);
    // v is in raster order: top left, top right, bottom left, bottom right.
    for (int y = 0; y < 4; ++y) {
        std::memset(dst + y * dst_stride, v[0], 4);
        std::memset(dst + y * dst_stride + 4, v[1], 4);
        std::memset(dst + (4 + y) * dst_stride, v[2], 4);
        std::memset(dst + (4 + y) * dst_stride + 4, v[3], 4);
    }
}

// Cb and Cr belong to the same macroblock, so one availability code serves both.
template <int kCode>
void DcBoth(const uint8_t* top, const uint8_t* left, int left_stride, int top_plane_step,
            uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    Dc1<kCode>(top, left, left_stride, dst_cb, dst_stride);
    Dc1<kCode>(CrTop(top, top_plane_step), left + kCrLeftOffset, left_stride, dst_cr, dst_stride);
}

}  // namespace

void IntraChroma_Horizontal(const uint8_t*, const uint8_t* left, int left_stride, int,
                            uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    Horizontal1(left, left_stride, dst_cb, dst_stride);
    Horizontal1(left + kCrLeftOffset, left_stride, dst_cr, dst_stride);
}

void IntraChroma_Vertical_C(const uint8_t* top, const uint8_t*, int, int top_plane_step,
                            uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    Vertical1(top, dst_cb, dst_stride);
    Vertical1(CrTop(top, top_plane_step), dst_cr, dst_stride);
}

void IntraChroma_Plane_C(const uint8_t* top, const uint8_t* left, int left_stride,
                         int top_plane_step, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {
    Plane1(top, left, left_stride, dst_cb, dst_stride);
    Plane1(CrTop(top, top_plane_step), left + kCrLeftOffset, left_stride, dst_cr, dst_stride);
}

// Gives each code an ordinary function whose address fits a table slot, with availability settled
// at compile time.
#define QB_CHROMA_DC(name, code)                                                            \
    void name(const uint8_t* top, const uint8_t* left, int left_stride, int top_plane_step, \
              uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride) {                           \
        DcBoth<code>(top, left, left_stride, top_plane_step, dst_cb, dst_cr, dst_stride);   \
    }

// The number must match the name's parts under 4T + 2U + L: TopLeftBottom is 4 + 1 = 5. A wrong
// pairing would read neighbours that are not available.
QB_CHROMA_DC(IntraChroma_DC_None_C, 0)
QB_CHROMA_DC(IntraChroma_DC_LeftBottom_C, 1)
QB_CHROMA_DC(IntraChroma_DC_LeftTop_C, 2)
QB_CHROMA_DC(IntraChroma_DC_Left_C, 3)
QB_CHROMA_DC(IntraChroma_DC_Top_C, 4)
QB_CHROMA_DC(IntraChroma_DC_TopLeftBottom_C, 5)
QB_CHROMA_DC(IntraChroma_DC_TopLeftTop_C, 6)
QB_CHROMA_DC(IntraChroma_DC_All_C, 7)

#undef QB_CHROMA_DC
