// The host inverse transform: one macroblock's dequantised coefficients to the int16
// residual an accelerator takes (no prediction added), in the layout of its kind:
// - intra: the 16x16 luma raster (256 values, stride 16), then the 8x8 chroma as 64
//   interleaved (Cb, Cr) pairs in raster order; always all 384 values;
// - inter: one 8x8 block (64 values, stride 8) for each luma quadrant whose
//   coded_block_pattern bit is set, packed in quadrant order from value 0; then, when
//   CodedBlockPatternChroma is not 0, the Cb 8x8 block and the Cr 8x8 block (stride 8)
//   at value 256; nothing else.
// Both roads' parsers leave their coefficients in this form, so the software decoder's
// values go through the same routine in the differential tests.
#pragma once

#include <cstdint>

#include "mb/residual_kernel_table.h"

struct HostResidualInput {
    // Luma 4x4 blocks 0-15 in decoding order, Cb 16-19, Cr 20-23, each column-major
    // with its DC value (after the DC transforms) in value 0; the 8x8 block of quadrant
    // q is the 64 values from block 4q (16-byte aligned). Every value read is cleared.
    int16_t (*coeffs)[16];
    // coded_mask of the macroblock: bit 4y + x: luma 4x4 block (x, y) carries
    // coefficients (Intra_16x16: AC coefficients); bits 16-19 Cb and 20-23 Cr blocks
    // with AC coefficients. Blocks whose bit is clear hold at most their DC value.
    uint32_t coded_mask;
    uint32_t cbp;  // bits 0-3 CodedBlockPatternLuma, 4-5 CodedBlockPatternChroma
    bool intra;
    bool transform_8x8;
};

// Writes the residual at out (16-byte aligned, room for 384 values). Returns the number
// of values written at the start of out for luma (intra 256, inter 64 per coded
// quadrant); chroma is at value 256 when written.
uint32_t WriteHostResidual(const ResidualKernelTable& kernels, const HostResidualInput& in,
                           int16_t* out);
