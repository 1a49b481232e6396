// The deblocking edge routines (EdgeFilterTable entries 0 to 3, 8 and 9), portable against
// SSE2 and AVX2 (the AVX2 runs report an error where the processor lacks AVX2).
// Argument: the strength pattern (0: bS 4 on the whole edge, 1: bS 2 everywhere,
// 2: {0, 1, 2, 3}, 3: every bS 0). The samples are a smooth area with noise, so that
// most lines pass the thresholds; runs take 16 areas in turn and filter each again (it
// stays smooth, so the lines keep passing), as a decoder does not filter the same
// samples twice in a row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "deblock/avx2/edge_filters_avx2.h"
#include "deblock/edge_filters.h"
#include "deblock/edge_indices.h"
#include "deblock/sse2/edge_filters_sse2.h"

namespace {

// 24 rows of 32 samples; q0 at row 8, column 8 leaves room for a vertical edge of 16
// rows and a horizontal edge of 16 columns.
constexpr int kPitch = 32;

struct EdgeArea {
    alignas(16) uint8_t samples[kPitch * 24];
    EdgeArea() {
        std::mt19937 rng(7);
        for (int i = 0; i < kPitch * 24; ++i)
            samples[i] = static_cast<uint8_t>(100 + (i % kPitch) / 4 + (i / kPitch) / 2 + rng() % 6);
    }
    uint8_t* q0() { return samples + 8 * kPitch + 8; }
};

const uint8_t kPatterns[4][4] = {{4, 4, 4, 4}, {2, 2, 2, 2}, {0, 1, 2, 3}, {0, 0, 0, 0}};
// The index array: the six indices and their thresholds.
const int32_t kIndexSlots[kEdgeIndexSlots] = {36, 36, 34, 34, 33, 33};
const int32_t* const kIndex = [] {
    static int32_t index[kEdgeIndexCount];
    for (int i = 0; i < kEdgeIndexSlots; ++i) index[i] = kIndexSlots[i];
    SetEdgeThresholds(index);
    return index;
}();

bool Runs(benchmark::State& state, bool avx2) {
    if (!avx2 || __builtin_cpu_supports("avx2")) return true;
    state.SkipWithError("the processor has no AVX2");
    return false;
}

void BM_LumaEdge(benchmark::State& state, LumaEdgeFilter* fn, bool avx2 = false) {
    if (!Runs(state, avx2)) return;
    static EdgeArea areas[16];
    const uint8_t* bS = kPatterns[state.range(0)];
    unsigned next = 0;
    for (auto _ : state) {
        fn(areas[next++ & 15].q0(), bS, kPitch, kIndex);
        benchmark::ClobberMemory();
    }
}

void BM_ChromaEdge(benchmark::State& state, ChromaEdgeFilter* fn, bool avx2 = false) {
    if (!Runs(state, avx2)) return;
    static EdgeArea areas[32];
    const uint8_t* bS = kPatterns[state.range(0)];
    unsigned next = 0;
    for (auto _ : state) {
        const unsigned k = 2 * (next++ & 15);
        fn(areas[k].q0(), areas[k + 1].q0(), bS, kPitch, kIndex);
        benchmark::ClobberMemory();
    }
}

// Luma at twice the chroma pitch, as in a picture: 24 rows of 64 samples, then Cb and Cr.
struct PlanesArea {
    EdgeArea luma[2], cb, cr;
};

void BM_PlanesEdge(benchmark::State& state, PlanesEdgeFilter* fn, bool avx2 = false) {
    if (!Runs(state, avx2)) return;
    static PlanesArea areas[16];
    const uint8_t* bS = kPatterns[state.range(0)];
    unsigned next = 0;
    for (auto _ : state) {
        PlanesArea& a = areas[next++ & 15];
        fn(a.luma[0].samples + 8 * 2 * kPitch + 8, a.cb.q0(), a.cr.q0(), bS, 2 * kPitch, kIndex);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_LumaEdge, vertical_portable, FilterLumaVerticalEdge_C)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_LumaEdge, vertical_sse2, FilterLumaVerticalEdge)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_LumaEdge, horizontal_portable, FilterLumaHorizontalEdge_C)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_LumaEdge, horizontal_sse2, FilterLumaHorizontalEdge)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_ChromaEdge, vertical_portable, FilterChromaVerticalEdge_C)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_ChromaEdge, vertical_sse2, FilterChromaVerticalEdge)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_ChromaEdge, horizontal_portable, FilterChromaHorizontalEdge_C)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_ChromaEdge, horizontal_sse2, FilterChromaHorizontalEdge)->DenseRange(0, 3);

BENCHMARK_CAPTURE(BM_LumaEdge, vertical_avx2, FilterLumaVerticalEdge_Avx2, true)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_LumaEdge, horizontal_avx2, FilterLumaHorizontalEdge_Avx2, true)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_ChromaEdge, vertical_avx2, FilterChromaVerticalEdge_Avx2, true)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_ChromaEdge, horizontal_avx2, FilterChromaHorizontalEdge_Avx2, true)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PlanesEdge, vertical_portable, FilterVerticalEdgeAllPlanes_C)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PlanesEdge, vertical_sse2, FilterVerticalEdgeAllPlanes)->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PlanesEdge, vertical_avx2, FilterVerticalEdgeAllPlanes_Avx2, true)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PlanesEdge, horizontal_portable, FilterHorizontalEdgeAllPlanes_C)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PlanesEdge, horizontal_sse2, FilterHorizontalEdgeAllPlanes)
    ->DenseRange(0, 3);
BENCHMARK_CAPTURE(BM_PlanesEdge, horizontal_avx2, FilterHorizontalEdgeAllPlanes_Avx2, true)
    ->DenseRange(0, 3);

}  // namespace
