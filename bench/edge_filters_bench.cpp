// The deblocking edge routines (EdgeFilterTable entries 0 to 3), portable against SSE2.
// Argument: the strength pattern (0: bS 4 on the whole edge, 1: bS 2 everywhere,
// 2: {0, 1, 2, 3}, 3: every bS 0). The samples are a smooth area with noise, so that
// most lines pass the thresholds; runs take 16 areas in turn and filter each again (it
// stays smooth, so the lines keep passing), as a decoder does not filter the same
// samples twice in a row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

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
const int32_t kIndex[kEdgeIndexCount] = {36, 36, 34, 34, 33, 33};

void BM_LumaEdge(benchmark::State& state, LumaEdgeFilter* fn) {
    static EdgeArea areas[16];
    const uint8_t* bS = kPatterns[state.range(0)];
    unsigned next = 0;
    for (auto _ : state) {
        fn(areas[next++ & 15].q0(), bS, kPitch, kIndex);
        benchmark::ClobberMemory();
    }
}

void BM_ChromaEdge(benchmark::State& state, ChromaEdgeFilter* fn) {
    static EdgeArea areas[32];
    const uint8_t* bS = kPatterns[state.range(0)];
    unsigned next = 0;
    for (auto _ : state) {
        const unsigned k = 2 * (next++ & 15);
        fn(areas[k].q0(), areas[k + 1].q0(), bS, kPitch, kIndex);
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

}  // namespace
