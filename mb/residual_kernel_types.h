// Signatures of the kernels that both roads' residual paths share, and the choice of
// kernel forms a decoder installs. The naming of twins is that of recon/kernel_types.h:
// the SSE2 form has the plain name (mb/sse2/), its portable twin the suffix _C.
#pragma once

#include <cstdint>

// The kernels a decoder installs into its tables at initialisation: the SSE2 forms where
// they exist, with the SSSE3 and AVX2 forms of a few where the processor has SSSE3 and
// AVX2 (kSse2, the default: the best the processor runs); the SSE2 and SSSE3 forms
// without the AVX2 ones (kSsse3, for tests); the SSE2 forms alone (kSse2Only, for tests);
// or the portable forms only (the reference).
enum class KernelChoice : uint32_t { kSse2 = 0,
                                     kPortable = 1,
                                     kSse2Only = 2,
                                     kSsse3 = 3 };

// Whether a choice installs the AVX2 forms: the default choice, on a processor with AVX2
// (the one test every kernel table makes).
inline bool ChoosesAvx2(KernelChoice choice) {
    return choice == KernelChoice::kSse2 && __builtin_cpu_supports("avx2");
}

// In place inverse Hadamard of the 16 Intra_16x16 luma DC values: input value 4x + y
// is DC column x, row y of the macroblock's block grid; output in raster order.
using InvHadamardFn = void(int16_t* c);

// Residual routines of the accelerated decoders: signed 16-bit residuals in raster
// order, strides in values.
using ResidualTransformFn = void(int16_t* dst, int stride, int16_t* coef);
using ResidualZeroFn = void(int16_t* dst, int stride);
