// Small AVX2 helpers of the 256-bit kernels: two 16-byte rows in one register. Included
// only after a file's switch to the AVX2 target (recon/avx2/*.cpp), and with internal
// linkage, so that no other file can take an AVX2 copy of them.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "recon/sse2/sse2_ops.h"

namespace {

// The row at p in the low half, the one at p + s in the high half.
inline __m256i LoadRows2(const uint8_t* p, intptr_t s) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(sse2::Load16(p)), sse2::Load16(p + s), 1);
}

inline void StoreRows2(uint8_t* p, intptr_t s, __m256i v) {
    sse2::Store16(p, _mm256_castsi256_si128(v));
    sse2::Store16(p + s, _mm256_extracti128_si256(v, 1));
}

}  // namespace
