// The residual add of one inter macroblock (luma 4x4 blocks and chroma) as reconstruction
// runs it, driven by the coded-block mask, over the portable and the SSE2 kernels.
// Argument: the mix of coded blocks,
//   0 every luma and chroma block coded,
//   1 every other luma 4x4 block coded (each pair of blocks half coded), chroma DC only,
//   2 no luma block coded, chroma DC only.
//
//   build/bench_kernels --benchmark_filter=MbResidualAdd
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "recon/block_positions.h"
#include "recon/kernel_table.h"
#include "recon/mb_predict.h"
#include "syntax/mb_cache.h"
#include "syntax/mb_record.h"

namespace {

constexpr int kStride = 64;

// Coefficients of 24 blocks as the parsers leave them for the mix, and the mask.
struct Residual {
    alignas(16) int16_t coeffs[24][16];
    uint32_t mask = 0;
};

Residual Draw(int mix, std::mt19937& rng) {
    Residual r{};
    auto value = [&] { return int16_t(int(rng() % 801) - 400); };
    for (int blk = 0; blk < 24; ++blk) {
        const bool luma = blk < 16;
        const bool coded = mix == 0 || (mix == 1 && luma && (blk & 1) == 0);
        if (coded) {
            for (int16_t& c : r.coeffs[blk]) c = (rng() & 3) ? 0 : value();
            r.coeffs[blk][0] = value();
            // Luma bits by raster position, chroma bits by block index.
            r.mask |= 1u << (luma ? 4 * kLuma4x4BlockY[blk] + kLuma4x4BlockX[blk] : blk);
        } else if (!luma) {
            r.coeffs[blk][0] = value();
        }
    }
    return r;
}

void BM_MbResidualAdd(benchmark::State& state, KernelChoice choice) {
    KernelTable k;
    FillKernelTable(&k, choice);
    const int mix = int(state.range(0));
    std::mt19937 rng(7);
    std::vector<Residual> pool;
    for (int i = 0; i < 64; ++i) pool.push_back(Draw(mix, rng));
    alignas(16) uint8_t luma[16 * kStride], cb[8 * kStride / 2], cr[8 * kStride / 2];
    for (auto& v : luma) v = uint8_t(rng());
    for (size_t i = 0; i < sizeof(cb); ++i) cb[i] = cr[i] = uint8_t(rng());
    const MbPlanes planes{luma, cb, cr, kStride};
    MbRecord mb{};
    mb.mb_kind = kMb16x16;
    mb.coded_block_pattern = 0x2F;
    MbCache mc{};
    size_t next = 0;
    for (auto _ : state) {
        const Residual& r = pool[next];
        next = (next + 1) % pool.size();
        std::memcpy(mc.coeffs, r.coeffs, sizeof(mc.coeffs));
        mb.coded_4x4_mask = r.mask;
        AddInterLumaResidual(k, &mb, &mc, planes);
        AddChromaResidual(k, &mb, &mc, planes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_MbResidualAdd, portable, KernelChoice::kPortable)->DenseRange(0, 2);
BENCHMARK_CAPTURE(BM_MbResidualAdd, sse2, KernelChoice::kSse2)->DenseRange(0, 2);
