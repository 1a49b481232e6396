/*
 * Combines 8-bit prediction samples by plain averaging, by a weight on one block, or by a weight
 * on each of two blocks. The exported functions hold no state and mostly fix a width for the
 * shared loops above them. One-block weighting narrows to 16 bits after each step, while two-block
 * weighting keeps its sum in 32 bits. Except when averaging straight into a picture, the
 * destination is also an input, so a second call on the same block would weight or average it
 * again.
 */
#include "recon/pred_weight.h"

#include "recon/pixel_ops.h"

namespace {

// Wraps modulo 65536, as a 16-bit lane does: 40000 becomes -25536.
inline int16_t Low16(int v) { return static_cast<int16_t>(v); }

// A vector lane shift by 16 or more leaves only sign bits, as a shift by 15 does.
inline unsigned ShiftCount(int logWD) {
    // A negative logWD turns into a huge unsigned value here, so it ends up as 15 too.
    const unsigned s = static_cast<unsigned>(logWD);
    return s > 15 ? 15 : s;
}

void AverageRows16(uint8_t* dst, const uint8_t* src, int rows) {
    for (int i = 0; i < 16 * rows; ++i) dst[i] = Avg2(dst[i], src[i]);
}

template <int W>
void Weight(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    const int16_t w16 = Low16(w), r16 = Low16(round), o16 = Low16(o);
    const unsigned sh = ShiftCount(logWD);
    for (int y = 0; y < rows; ++y, pix += stride)
        for (int x = 0; x < W; ++x) {
            // The largest sample at weight 128 gives 255 * 128 = 32640, which still fits; a weight
            // of 200 would give 51000 and wrap to -14536.
            int16_t p = Low16(pix[x] * w16);
            p = Low16(p + r16);
            p = static_cast<int16_t>(p >> sh);
            // Clipping waits until the offset is in: sample 100 with w 48, round 16, logWD 5 and o
            // -10 gives 4816 >> 5 = 150, then 140.
            pix[x] = Clip1(Low16(p + o16));
        }
}

template <int W>
void BiWeight(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0, int w1,
              int logWD, int o, int rows) {
    const int a_w = Low16(w0), b_w = Low16(w1), off = Low16(o);
    const unsigned sh = ShiftCount(logWD);
    // Half of the divisor 2^(sh + 1). With both weights 32 and logWD 5, samples 100 and 50 give
    // (3200 + 1600 + 32) >> 6 = 75.
    const int rounding = 1 << sh;
    for (int y = 0; y < rows; ++y, dst += dst_stride, src += src_stride)
        for (int x = 0; x < W; ++x)
            dst[x] = Clip1(((dst[x] * a_w + src[x] * b_w + rounding) >> (sh + 1)) + off);
}

}  // namespace

void AvgPred16_C(uint8_t* dst, const uint8_t* src, int rows) { AverageRows16(dst, src, rows); }

void AvgPred8Packed_C(uint8_t* dst, const uint8_t* src, int rows) {
    // Averaging treats luma and chroma bytes alike, so the packed layout needs no loop of its own.
    AverageRows16(dst, src, rows);
}

void AvgPred8ToPic_C(uint8_t* luma_dst, uint8_t* cb_dst, uint8_t* cr_dst, const uint8_t* pred0,
                     const uint8_t* pred1, int rows, int luma_pitch) {
    // Luma in groups of four rows, chroma in groups of two rows per component.
    const int luma_rows = rows & ~3;
    for (int y = 0; y < luma_rows; ++y, luma_dst += luma_pitch)
        for (int x = 0; x < 8; ++x) luma_dst[x] = Avg2(pred0[8 * y + x], pred1[8 * y + x]);
    const int chroma_pitch = luma_pitch >> 1;
    const int chroma_rows = (rows >> 2) * 2;
    // Offsets follow the full rows value, not the rounded counts: for rows 8, luma fills bytes 0
    // to 63, Cb starts at 64 and Cr at 80.
    const int cb = 8 * rows, cr = 10 * rows;
    for (int y = 0; y < chroma_rows; ++y, cb_dst += chroma_pitch, cr_dst += chroma_pitch)
        for (int x = 0; x < 4; ++x) {
            cb_dst[x] = Avg2(pred0[cb + 4 * y + x], pred1[cb + 4 * y + x]);
            cr_dst[x] = Avg2(pred0[cr + 4 * y + x], pred1[cr + 4 * y + x]);
        }
}

void WeightPred16_C(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    Weight<16>(pix, stride, w, round, logWD, o, rows);
}
void WeightPred8_C(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    Weight<8>(pix, stride, w, round, logWD, o, rows);
}
void WeightPred4_C(uint8_t* pix, int stride, int w, int round, int logWD, int o, int rows) {
    Weight<4>(pix, stride, w, round, logWD, o, rows);
}

void BiWeightPred16_C(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                      int w1, int logWD, int o, int rows) {
    BiWeight<16>(dst, dst_stride, src, src_stride, w0, w1, logWD, o, rows);
}
void BiWeightPred8_C(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                     int w1, int logWD, int o, int rows) {
    BiWeight<8>(dst, dst_stride, src, src_stride, w0, w1, logWD, o, rows);
}
void BiWeightPred4_C(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w0,
                     int w1, int logWD, int o, int rows) {
    BiWeight<4>(dst, dst_stride, src, src_stride, w0, w1, logWD, o, rows);
}
