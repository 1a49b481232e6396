// Scaling of the luma and chroma DC values, shared by the software decoder's residual
// readers and the accelerated decoders' macroblock layer. s is the dequantisation
// factor of coefficient position 0: LevelScale4x4(qP % 6, 0, 0) << (qP / 6 + 2).
#pragma once

#include <cstdint>

// Intra_16x16 luma DC after the inverse Hadamard: c[i] := (c[i] * s + 128) >> 8 for all
// 16 values, in 32-bit two's-complement arithmetic, keeping the low 16 bits.
void ScaleCoeffs16(int16_t* c, int s);

// 2x2 chroma DC transform and scaling (4:2:0) of c0..c3 in chroma4x4BlkIdx order:
// value k := (f_k * s) >> 7, f the transform, 32-bit products, low 16 bits kept.
// The strided form works on blk[0], blk[16], blk[32], blk[48] (coefficient 0 of four
// consecutive 16-value blocks), the other on c[0..3].
void InvChromaDC2x2_Strided(int16_t* blk, int s);
void InvChromaDC2x2(int16_t* c, int s);

// The inverse Hadamard before ScaleCoeffs16 is the KernelTable's InvHadamard4x4, whose
// portable form InvHadamard4x4_C (recon/inverse_transform.h) the accelerated decoders call.
