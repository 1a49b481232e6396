// CAVLC residual block decoding: blocks per second by nC class. The input is a run of
// valid blocks of one class, cut from random bits (so each block is a real code sequence
// and the mix of short and long codes follows the code lengths).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/stream_reader.h"
#include "entropy/cavlc_parser.h"

namespace {

constexpr uint8_t kZigzag[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};

struct BlockRun {
    std::vector<uint8_t> bytes;
    int blocks = 0;
};

// Decodes blocks one after another from random bytes and keeps the bit spans that decode
// (a span that fails is stepped over by one bit and not kept).
BlockRun MakeRun(const CAVLC_Parser& p, int nc, int max_coeff, int kind) {
    std::mt19937 rng(uint32_t(nc * 31 + max_coeff));
    std::vector<uint8_t> random(1 << 16);
    for (uint8_t& b : random) b = uint8_t(rng());
    BlockRun run;
    uint32_t acc = 0;
    int acc_bits = 0;
    auto put = [&](uint32_t bit) {
        acc = (acc << 1) | bit;
        if (++acc_bits == 8) {
            run.bytes.push_back(uint8_t(acc));
            acc = 0;
            acc_bits = 0;
        }
    };
    StreamReader r;
    r.start = random.data();
    r.length = uint32_t(random.size());
    ExpGolomb_Parser::InitReader(&r);
    int16_t out[64];
    int32_t scale[64];
    for (int32_t& s : scale) s = 64;
    while (ExpGolomb_Parser::BitsLeft(&r) > 512 && run.blocks < 4096) {
        int64_t at = ExpGolomb_Parser::Position(&r);
        StreamReader before = r;
        int n = p.ReadResidualBlockCavlc(&r, nc, max_coeff, kind, out, kZigzag, scale);
        if (n < 0) {
            ExpGolomb_Parser::ReadBit(&r);
            continue;
        }
        int64_t len = ExpGolomb_Parser::Position(&r) - at;
        for (int64_t i = 0; i < len; ++i) put(ExpGolomb_Parser::ReadBit(&before));
        ++run.blocks;
    }
    while (acc_bits) put(0);
    for (int i = 0; i < 8; ++i) run.bytes.push_back(0);
    return run;
}

void BM_ReadResidualBlockCavlc(benchmark::State& state) {
    const int nc = int(state.range(0));
    const int max_coeff = int(state.range(1));
    const int kind = max_coeff == 4 ? kCavlcBlockChromaDc : kCavlcBlockScaled;
    CAVLC_Parser p;
    BlockRun run = MakeRun(p, nc, max_coeff, kind);
    int16_t out[64] = {};
    int32_t scale[64];
    for (int32_t& s : scale) s = 16 << 4;
    int64_t coeffs = 0;
    for (auto _ : state) {
        StreamReader r;
        r.start = run.bytes.data();
        r.length = uint32_t(run.bytes.size());
        ExpGolomb_Parser::InitReader(&r);
        for (int b = 0; b < run.blocks; ++b)
            coeffs += p.ReadResidualBlockCavlc(&r, nc, max_coeff, kind, out, kZigzag, scale);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * run.blocks);
    state.counters["coeffs_per_block"] =
        double(coeffs) / double(state.iterations() * int64_t(run.blocks));
}

BENCHMARK(BM_ReadResidualBlockCavlc)
    ->ArgNames({"nC", "max"})
    ->Args({0, 16})
    ->Args({3, 16})
    ->Args({6, 16})
    ->Args({10, 16})
    ->Args({0, 15})
    ->Args({0, 4});

}  // namespace
