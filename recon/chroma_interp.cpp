/*
 * Predicts a Cb and a Cr block by weighting the four source samples around each position, or by
 * copying when the position is whole. The exported functions fix the width and whether to average,
 * then go through InterpBoth, which runs Interp1 on one plane after the other. No state is kept
 * between calls; when averaging, the destination must already hold the first prediction.
 */
#include "recon/chroma_interp.h"

#include <cstring>

#include "recon/pixel_ops.h"

namespace {

template <int W, bool kAverage>
void Interp1(const uint8_t* src, int src_stride, int xFrac, int yFrac, uint8_t* dst,
             int dst_stride, int rows) {
    // A whole position leaves here because the loop below reads column W and row rows even at
    // weight zero; this path stays within W x rows samples.
    if ((xFrac | yFrac) == 0) {
        for (int r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
            if constexpr (kAverage)
                for (int c = 0; c < W; ++c) dst[c] = Avg2(dst[c], src[c]);
            else
                std::memcpy(dst, src, W);
        }
        return;
    }
    // The four weights sum to 64, so the rounded shift by 6 stays within 0..255 and needs no clip.
    // With xFrac 2 and yFrac 4 they are 24, 8, 24 and 8.
    const int wa = (8 - xFrac) * (8 - yFrac), wb = xFrac * (8 - yFrac);
    const int wc = (8 - xFrac) * yFrac, wd = xFrac * yFrac;
    for (int r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
        const uint8_t* below = src + src_stride;
        for (int c = 0; c < W; ++c) {
            const int pred = (wa * src[c] + wb * src[c + 1] + wc * below[c] + wd * below[c + 1] + 32) >> 6;
            if constexpr (kAverage) dst[c] = Avg2(dst[c], pred);
            else dst[c] = static_cast<uint8_t>(pred);
        }
    }
}

template <int W, bool kAverage>
void InterpBoth(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows) {
    // Only the low three bits of a fraction count, which keeps the weights from going negative.
    Interp1<W, kAverage>(src_cb, src_stride, xFrac & 7, yFrac & 7, dst_cb, dst_stride, rows);
    Interp1<W, kAverage>(src_cr, src_stride, xFrac & 7, yFrac & 7, dst_cr, dst_stride, rows);
}

}  // namespace

const ChromaKinds ChromaKinds8_C[2] = {EveryKind(InterpBoth<8, false>), EveryKind(InterpBoth<8, true>)};

void ChromaInterp8_C(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                     int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows,
                     int average) {
    if (average)
        InterpBoth<8, true>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride,
                            rows);
    else
        InterpBoth<8, false>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride,
                             rows);
}

void ChromaInterp4_C(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                     int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows) {
    InterpBoth<4, false>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride,
                         rows);
}

void ChromaInterp2_C(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride, int xFrac,
                     int yFrac, uint8_t* dst_cb, uint8_t* dst_cr, int dst_stride, int rows) {
    InterpBoth<2, false>(src_cb, src_cr, src_stride, xFrac, yFrac, dst_cb, dst_cr, dst_stride,
                         rows);
}
