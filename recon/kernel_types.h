// Signatures of the pixel kernels of reconstruction, one function type per kind of
// kernel: the headers declare every kernel through its type (`IntraNxNPredFn
// Intra4x4_DC;`) and the tables hold pointers to it, so a signature is written once.
// Kernels keep no state, allocate nothing, check no argument and return nothing;
// strides are in bytes unless said otherwise.
//
// Naming of twins: a kernel with an SSE2 form has the plain name there (what the
// decoders install, recon/sse2/) and its portable twin, the reference that gives the
// same bits, carries the suffix _C. A kernel that exists only in portable form has the
// plain name.
#pragma once

#include <cstdint>

#include "mb/residual_kernel_types.h"  // KernelChoice, InvHadamardFn, residual kernels

// Inverse transform of one coefficient block (column-major: 4x + y, or 8x + y) added
// to the prediction at dst with clipping; every coefficient read is set to zero.
using TransformAddFn = void(uint8_t* dst, int stride, int16_t* coef);
// The same for two horizontally adjacent 4x4 blocks whose coefficients follow each other
// (coef[0..15] the left block at dst, coef[16..31] the right one at dst + 4): the
// residual add of a macroblock goes by pairs of blocks.
using TransformPairAddFn = void(uint8_t* dst, int stride, int16_t* coef);

// Chroma eighth-sample interpolation of Cb and Cr from ready source pointers (see
// recon/chroma_source.h for the position split, clamp and row choice). src_* address
// sample A of the block's top-left output sample; Cb and Cr share the source stride.
// average != 0 replaces each destination sample d by (d + pred + 1) >> 1.
using ChromaInterpAvgFn = void(const uint8_t* src_cb, const uint8_t* src_cr,
                               int src_stride, int xFrac, int yFrac, uint8_t* dst_cb,
                               uint8_t* dst_cr, int dst_stride, int rows, int average);
using ChromaInterpFn = void(const uint8_t* src_cb, const uint8_t* src_cr, int src_stride,
                            int xFrac, int yFrac, uint8_t* dst_cb, uint8_t* dst_cr,
                            int dst_stride, int rows);
// The 8-wide chroma kernel by the kind of its position, ChromaKind(xFrac, yFrac): whole
// sample, across, down, both axes. A kernel whose code does not split by kind stands
// for every kind.
struct ChromaKinds {
    ChromaInterpFn* at[4];
};
inline int ChromaKind(int xFrac, int yFrac) { return int((xFrac & 7) != 0) + 2 * int((yFrac & 7) != 0); }
constexpr ChromaKinds EveryKind(ChromaInterpFn* f) { return {{f, f, f, f}}; }

// Luma quarter-sample interpolation; src addresses the full sample G of the block's
// top-left output sample. average != 0 averages the prediction into dst.
using LumaInterpAvgFn = void(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                             int src_stride, int xFrac, int yFrac, int average);
using LumaInterpFn = void(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                          int src_stride, int xFrac, int yFrac);
// One position kernel of the luma interpolation (source first).
using LumaPositionFn = void(const uint8_t* src, int src_stride, int height, uint8_t* dst,
                            int dst_stride);
// One quarter-sample position of a 16-wide luma kernel over the whole block, and the
// 16 of one kernel family indexed by xFrac + 4 * yFrac: inter prediction calls the
// position's code itself, without the entry's dispatch on the fractions.
using LumaBlockFn = void(uint8_t* dst, const uint8_t* src, int height, int dst_stride,
                         int src_stride);
struct LumaPositions {
    LumaBlockFn* at[16];
};

// Rounding averages of two predictions.
// 16 samples per row, both buffers at stride 16, the result in dst.
using AvgPred16Fn = void(uint8_t* dst, const uint8_t* src, int rows);
// Whole-macroblock packed rows of 16 bytes (8 luma, 4 Cb, 4 Cr), the result in dst.
using AvgPred8PackedFn = void(uint8_t* dst, const uint8_t* src, int rows);
// Two packed buffers (luma 8 x rows at stride 8, then Cb and Cr 4 x rows/2 at stride 4)
// averaged into the picture; chroma rows at luma_pitch / 2.
using AvgPred8ToPicFn = void(uint8_t* luma_dst, uint8_t* cb_dst, uint8_t* cr_dst,
                             const uint8_t* pred0, const uint8_t* pred1, int rows,
                             int luma_pitch);

// Weighted sample prediction: one list in place, and two lists into dst (list 0) from
// src (list 1). Weights, offsets and rounding words are plain values, never indices.
using WeightPredFn = void(uint8_t* pix, int stride, int w, int round, int logWD, int o,
                          int rows);
using BiWeightPredFn = void(uint8_t* dst, int dst_stride, const uint8_t* src,
                            int src_stride, int w0, int w1, int logWD, int o, int rows);

// Intra_4x4 and Intra_8x8 predictors. intra_avail points at the macroblock's four
// availability masks (top-left, top, top-right, left; bit 15 - k for 4x4 block k).
// top addresses p[0, -1] (top[-1] .. top[2N - 1] readable), left addresses p[-1, 0]
// (left[-left_stride] .. left[(N - 1) * left_stride] readable). blk is luma4x4BlkIdx,
// or 4 * luma8x8BlkIdx for Intra_8x8.
using IntraNxNPredFn = void(const uint32_t* intra_avail, const uint8_t* top,
                            const uint8_t* left, int left_stride, uint8_t* dst,
                            int dst_stride, int blk);

// Intra_16x16 luma prediction of mode 0..3 (other modes write nothing).
using Intra16x16PredFn = void(const uint32_t* intra_avail, const uint8_t* top,
                              const uint8_t* left, int left_stride, uint8_t* dst,
                              int dst_stride, int mode);

// Chroma intra predictors (Cb and Cr in one call). Cr's samples above lie
// 2 * top_plane_step bytes after Cb's, Cr's left samples 18 bytes after Cb's.
using IntraChromaPredFn = void(const uint8_t* top, const uint8_t* left, int left_stride,
                               int top_plane_step, uint8_t* dst_cb, uint8_t* dst_cr,
                               int dst_stride);
