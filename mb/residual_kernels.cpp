/*
 * Writes residual blocks in portable code: the transforms compute into a local array, then store
 * it narrowed to 16 bits; the other writers fill dst directly.
 */
#include "mb/residual_kernels.h"

#include <cassert>

#include "mb/transform_core.h"

template <int N>
static void StoreResidual(int16_t* dst, int stride, const int* r) {
    for (int y = 0; y < N; ++y, dst += stride)
        for (int x = 0; x < N; ++x) dst[x] = static_cast<int16_t>(r[N * y + x]);
}

template <int N>
static void ZeroBlock(int16_t* dst, int stride) {
    for (int y = 0; y < N; ++y, dst += stride)
        for (int x = 0; x < N; ++x) dst[x] = 0;
}

void InvTransform4x4ToS16_C(int16_t* dst, int stride, int16_t* coef) {
    int r[16];
    transform_detail::InverseResidual<4>(coef, r);
    StoreResidual<4>(dst, stride & ~3, r);
}

void InvTransform8x8ToS16_C(int16_t* dst, int stride, int16_t* coef) {
    assert((reinterpret_cast<uintptr_t>(coef) & 15) == 0);  // as the SSE2 twin
    int r[64];
    transform_detail::InverseResidual<8>(coef, r);
    StoreResidual<8>(dst, stride & ~7, r);
}

void InvTransformDc4x4ToS16(int16_t* dst, int stride, int dc) {
    // Widened so that adding 32 cannot overflow; dc 32 gives 1, dc -32 gives 0 and dc -33 gives
    // -1.
    const int16_t v = static_cast<int16_t>((static_cast<int64_t>(dc) + 32) >> 6);
    for (int y = 0; y < 4; ++y, dst += stride)
        for (int x = 0; x < 4; ++x) dst[x] = v;
}

void ZeroBlock4x4S16(int16_t* dst, int stride) { ZeroBlock<4>(dst, stride & ~1); }

// The mask is looser than that of InvTransform8x8ToS16_C: a stride of 12 stays 12 here but becomes
// 8 there.
void ZeroBlock8x8S16(int16_t* dst, int stride) { ZeroBlock<8>(dst, stride & ~3); }

void NopRoutine(int16_t*, int) {}
