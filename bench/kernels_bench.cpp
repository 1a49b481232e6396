// One benchmark per kernel family of the KernelTable, over the table of each
// instruction-set variant (portable now).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "recon/intra_pred.h"
#include "recon/kernel_table.h"
#include "recon/luma_interp.h"

namespace {

const KernelTable& Portable() {
  static const KernelTable t = [] {
    KernelTable k;
    FillKernelTablePortable(&k);
    return k;
  }();
  return t;
}

struct Picture {
  static constexpr int kStride = 128;
  std::vector<uint8_t> data = std::vector<uint8_t>(kStride * 96);
  Picture() {
    std::mt19937 rng(1);
    for (auto& v : data) v = static_cast<uint8_t>(rng());
  }
  uint8_t* at(int x, int y) { return data.data() + y * kStride + x; }
};

// 64 blocks of n coefficients; the transforms clear what they read, so each run copies
// one in.
std::vector<int16_t> CoefficientPool(int n) {
  std::mt19937 rng(2);
  std::vector<int16_t> pool(64 * n);
  for (auto& v : pool) v = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
  return pool;
}

// Argument: position index xFrac + 4 * yFrac.
void BM_LumaInterp16(benchmark::State& state) {
  Picture ref, dst;
  const int pos = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Portable().LumaInterp16(dst.at(32, 32), ref.at(32, 32), 16, Picture::kStride,
                            Picture::kStride, pos & 3, pos >> 2, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LumaInterp16)->DenseRange(0, 15);

void BM_LumaInterp8(benchmark::State& state) {
  Picture ref, dst;
  const int pos = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Portable().LumaInterp8(dst.at(32, 32), ref.at(32, 32), 8, Picture::kStride,
                           Picture::kStride, pos & 3, pos >> 2);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LumaInterp8)->Arg(0)->Arg(2)->Arg(5)->Arg(10);

void BM_LumaInterp16_Bilinear(benchmark::State& state) {
  Picture ref, dst;
  const int pos = static_cast<int>(state.range(0));
  for (auto _ : state) {
    LumaInterp16_Bilinear(dst.at(32, 32), ref.at(32, 32), 16, Picture::kStride,
                          Picture::kStride, pos & 3, pos >> 2, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LumaInterp16_Bilinear)->Arg(0)->Arg(2)->Arg(5)->Arg(10);

void BM_ChromaInterp8(benchmark::State& state) {
  Picture cb, cr, dst;
  for (auto _ : state) {
    Portable().ChromaInterp8(cb.at(16, 16), cr.at(16, 16), Picture::kStride, 3, 5,
                             dst.at(16, 16), dst.at(48, 16), Picture::kStride, 8, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ChromaInterp8);

void BM_InvTransform4x4Add(benchmark::State& state) {
  Picture pic;
  alignas(16) int16_t coef[16];
  const std::vector<int16_t> pool = CoefficientPool(16);
  size_t next = 0;
  for (auto _ : state) {
    std::memcpy(coef, pool.data() + next, sizeof(coef));
    next = (next + 16) % pool.size();
    Portable().InvTransform4x4Add(pic.at(16, 16), Picture::kStride, coef);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InvTransform4x4Add);

void BM_InvTransform8x8Add(benchmark::State& state) {
  Picture pic;
  alignas(16) int16_t coef[64];
  const std::vector<int16_t> pool = CoefficientPool(64);
  size_t next = 0;
  for (auto _ : state) {
    std::memcpy(coef, pool.data() + next, sizeof(coef));
    next = (next + 64) % pool.size();
    Portable().InvTransform8x8Add(pic.at(16, 16), Picture::kStride, coef);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InvTransform8x8Add);

void BM_BiWeightPred16(benchmark::State& state) {
  Picture dst, src;
  for (auto _ : state) {
    Portable().BiWeightPred16(dst.at(16, 16), Picture::kStride, src.at(0, 0), 16, 40, 24, 5, 3, 16);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BiWeightPred16);

// Argument: Intra_4x4 mode.
void BM_Intra4x4(benchmark::State& state) {
  Picture pic;
  const uint32_t avail[4] = {0xffff, 0xffff, 0xffff, 0xffff};
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Portable().intra4x4[mode](avail, pic.at(16, 15), pic.at(15, 16), Picture::kStride,
                              pic.at(16, 16), Picture::kStride, 5);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Intra4x4)->DenseRange(0, 8);

void BM_Intra8x8(benchmark::State& state) {
  Picture pic;
  const uint32_t avail[4] = {0xffff, 0xffff, 0xffff, 0xffff};
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Portable().intra8x8[mode](avail, pic.at(16, 15), pic.at(15, 16), Picture::kStride,
                              pic.at(16, 16), Picture::kStride, 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Intra8x8)->DenseRange(0, 8);

}  // namespace
