// Scaling of the luma and chroma DC values, shared by the software decoder's residual
// readers and the accelerated decoders' macroblock layer. s is the dequantisation
// factor of coefficient position 0: LevelScale4x4(qP % 6, 0, 0) << (qP / 6 + 2).
#pragma once

#include <cstdint>

#include "mb/residual_kernel_types.h"

// Intra_16x16 luma DC after the inverse Hadamard: c[i] := (c[i] * s + 128) >> 8 for all
// 16 values, in 32-bit two's-complement arithmetic, keeping the low 16 bits.
void ScaleCoeffs16(int16_t* c, int s);

// 2x2 chroma DC transform and scaling (4:2:0) of c0..c3 in chroma4x4BlkIdx order:
// value k := (f_k * s) >> 7, f the transform, 32-bit products, low 16 bits kept.
// The strided form works on blk[0], blk[16], blk[32], blk[48] (coefficient 0 of four
// consecutive 16-value blocks), the other on c[0..3].
void InvChromaDC2x2_Strided(int16_t* blk, int s);
void InvChromaDC2x2(int16_t* c, int s);

// The inverse Hadamard of the 16 Intra_16x16 DC values before ScaleCoeffs16 (portable
// form; the SSE2 twin InvHadamard4x4 is in mb/sse2/residual_kernels_sse2.h). The
// software decoder calls it through its KernelTable, the accelerated decoders directly.
InvHadamardFn InvHadamard4x4_C;
