// Throughput of the CABAC residual routines: 4x4 and 8x8 luma blocks decoded back to
// back from a fixed pseudo-random slice, the contexts adapting as in a real slice.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entropy/cabac_engine.h"

namespace {

// One MiB of bytes from a fixed seed, so runs decode the same data.
struct Slice {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20);
    Slice() {
        std::mt19937 rng(5);
        for (auto& b : bytes) b = uint8_t(rng());
        // CABAC starts by reading a 9-bit offset, in which 510 and 511 are not allowed; a cleared
        // first bit keeps it at 255 or less.
        bytes[0] &= 0x7F;
    }
};

template <bool k8x8>
void BM_CabacResidual(benchmark::State& state) {
    static const Slice slice;
    int16_t coeffs[64] = {};
    int32_t dequant[64];
    uint8_t scan[64];
    // The scan is the identity and the scales run from 16 to 79.
    for (int i = 0; i < 64; ++i) dequant[i] = 16 + i, scan[i] = uint8_t(i);
    int64_t blocks = 0;
    StreamReader r;
    CABAC_Parser p;
    // Rewinds the data and resets the contexts; the reader has to be set up before the engine
    // takes it.
    auto restart = [&] {
        r.start = slice.bytes.data();
        r.length = uint32_t(slice.bytes.size());
        ExpGolomb_Parser::InitReader(&r);
        p.Init(&r);
        p.InitContexts(26, 0, 0);
        p.AttachBitReader(&r);
    };
    restart();
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            if constexpr (k8x8) {
                CabacResidual8x8Frame(&p, coeffs, scan, dequant);
            } else {
                p.first_scan_index = 0;
                CabacResidual4x4(&p, coeffs, scan, dequant, p.SigContexts(2, 0), p.LevelContexts(2));
            }
        }
        blocks += 64;
        benchmark::DoNotOptimize(coeffs);
        // Happens inside the timed loop, so the rare restarts are part of the measured time.
        if (p.Overrun()) restart();
    }
    state.SetItemsProcessed(blocks);
}
BENCHMARK(BM_CabacResidual<false>)->Name("CabacResidual4x4");
BENCHMARK(BM_CabacResidual<true>)->Name("CabacResidual8x8Frame");

}  // namespace
