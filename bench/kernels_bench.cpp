// One benchmark per kernel of the KernelTable (and of the routines called beside it),
// each run over the portable kernels and over the SSE2 kernels that the decoders
// install: the pair of lines per case gives the speed-up.
//
//   build/bench_kernels --benchmark_filter=LumaInterp16
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "mb/dc_transforms.h"
#include "recon/intra_pred.h"
#include "recon/kernel_table.h"
#include "recon/luma_interp.h"

namespace {

// A kernel set: the table and the routines outside it.
struct Variant {
    KernelTable table;
    // Filled by a call of its own beside the main table. BM_InvTransformToS16 is the benchmark
    // that reads it.
    ResidualKernelTable residual;
};

// The static is built on the first call and lives until exit, so the pointer stays valid in every
// benchmark that receives it, and the order of static initialization does not matter.
const Variant* Portable() {
    static const Variant v = [] {
        Variant k;
        FillKernelTable(&k.table, KernelChoice::kPortable);
        FillResidualKernelTable(&k.residual, 0, KernelChoice::kPortable);
        return k;
    }();
    return &v;
}

// Mirrors Portable() with kSse2 in both fill calls, so the two lines of a pair differ in the
// installed routines and not in their data or arguments.
const Variant* Sse2() {
    static const Variant v = [] {
        Variant k;
        FillKernelTable(&k.table, KernelChoice::kSse2);
        FillResidualKernelTable(&k.residual, 0, KernelChoice::kSse2);
        return k;
    }();
    return &v;
}

// Registers one benchmark function for both variants.
#define QB_BENCH_BOTH(fn, ...)                                \
    BENCHMARK_CAPTURE(fn, portable, Portable())->__VA_ARGS__; \
    BENCHMARK_CAPTURE(fn, sse2, Sse2())->__VA_ARGS__

// A sample area; the extra bytes keep two areas on the stack from lying a multiple of
// 4096 bytes apart, where loads from one would wait on stores to the other.
struct Picture {
    static constexpr int kStride = 128;
    // The 96 rows alone take 12288 bytes, exactly 3 * 4096. With 272 more the size is 12560, still
    // a multiple of 16, so areas laid end to end miss the 4096 step by 272 bytes and keep their
    // alignment.
    alignas(16) uint8_t data[kStride * 96 + 272];
    Picture() {
        // The fixed seed gives every Picture the same samples, so both variants start from equal
        // input, and so do repeated runs of the program.
        std::mt19937 rng(1);
        for (auto& v : data) v = static_cast<uint8_t>(rng());
    }
    // There is no bounds check: callers pick positions that leave room for the block and the
    // samples around it. The stride is a multiple of 16, so an x that is one too gives an aligned
    // address: at(48, 16) is byte 2096, or 131 * 16.
    uint8_t* at(int x, int y) { return data + y * kStride + x; }
};

// 64 blocks of n coefficients; the transforms clear what they read, so each run copies
// one in.
std::vector<int16_t> CoefficientPool(int n) {
    std::mt19937 rng(2);
    std::vector<int16_t> pool(64 * n);
    // The inner cast makes the subtraction signed: a remainder of 0 becomes -256 and one of 511
    // becomes 255.
    for (auto& v : pool) v = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
    return pool;
}

// Luma: argument position index xFrac + 4 * yFrac, then the height.
void BM_LumaInterp16(benchmark::State& state, const Variant* v) {
    Picture ref, dst;
    const int pos = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    for (auto _ : state) {
        // The block starts at (32, 32) so that the interpolation filters find samples on all
        // sides. The low two bits of pos are xFrac and the rest is yFrac: pos 6 gives xFrac 2 and
        // yFrac 1. The final 0 is what sets this call apart from the one in
        // BM_LumaInterp16_Average.
        v->table.LumaInterp16(dst.at(32, 32), ref.at(32, 32), h, Picture::kStride, Picture::kStride,
                              pos & 3, pos >> 2, 0);
        // To the compiler this reads and writes all memory, so the stores into dst count as used
        // and cannot be dropped.
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_LumaInterp16, ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {16}}));

// dst is not refilled between iterations, so each call finds there what the call before it left.
void BM_LumaInterp16_Average(benchmark::State& state, const Variant* v) {
    Picture ref, dst;
    const int pos = static_cast<int>(state.range(0));
    for (auto _ : state) {
        v->table.LumaInterp16(dst.at(32, 32), ref.at(32, 32), 16, Picture::kStride, Picture::kStride,
                              pos & 3, pos >> 2, 1);
        benchmark::ClobberMemory();
    }
}
// Positions 0, 5 and 10 stand for the fractions (0, 0), (1, 1) and (2, 2).
QB_BENCH_BOTH(BM_LumaInterp16_Average, Arg(0)->Arg(5)->Arg(10));

void BM_LumaInterp8(benchmark::State& state, const Variant* v) {
    Picture ref, dst;
    const int pos = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    for (auto _ : state) {
        v->table.LumaInterp8(dst.at(32, 32), ref.at(32, 32), h, Picture::kStride, Picture::kStride,
                             pos & 3, pos >> 2);
        benchmark::ClobberMemory();
    }
}
// The product pairs each of the 16 positions with the single height 8, which gives 16 cases per
// variant.
QB_BENCH_BOTH(BM_LumaInterp8, ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {8}}));

void BM_LumaInterp4(benchmark::State& state, const Variant* v) {
    Picture ref, dst;
    const int pos = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    for (auto _ : state) {
        v->table.LumaInterp4(dst.at(32, 32), ref.at(32, 32), h, Picture::kStride, Picture::kStride,
                             pos & 3, pos >> 2);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_LumaInterp4, ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {4}}));

void BM_LumaInterp16_Bilinear(benchmark::State& state, const Variant* v) {
    Picture ref, dst;
    const int pos = static_cast<int>(state.range(0));
    for (auto _ : state) {
        v->table.LumaInterp16_Bilinear(dst.at(32, 32), ref.at(32, 32), 16, Picture::kStride, Picture::kStride,
                                       pos & 3, pos >> 2, 0);
        benchmark::ClobberMemory();
    }
}
// Position 2 adds a case with a horizontal fraction alone, (2, 0), to the whole-sample position
// and the two diagonal ones.
QB_BENCH_BOTH(BM_LumaInterp16_Bilinear, Arg(0)->Arg(2)->Arg(5)->Arg(10));

void BM_LumaInterp8_Bilinear(benchmark::State& state, const Variant* v) {
    Picture ref, dst;
    const int pos = static_cast<int>(state.range(0));
    for (auto _ : state) {
        v->table.LumaInterp8_Bilinear(dst.at(32, 32), ref.at(32, 32), 8, Picture::kStride, Picture::kStride,
                                      pos & 3, pos >> 2);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_LumaInterp8_Bilinear, Arg(0)->Arg(2)->Arg(5)->Arg(10));

// Chroma: argument 0 the copy, 1 a horizontal fraction only, 2 both fractions.
int ChromaFrac(int64_t kind, bool vertical) {
    // As (x, y) pairs, kind 0 gives (0, 0), kind 1 gives (3, 0) and kind 2 gives (3, 5). Any other
    // kind would act like 2.
    return kind == 0 ? 0 : vertical ? (kind == 1 ? 0 : 5)
                                    : 3;
}

void BM_ChromaInterp8(benchmark::State& state, const Variant* v) {
    Picture cb, cr, dst;
    const int xf = ChromaFrac(state.range(0), false), yf = ChromaFrac(state.range(0), true);
    for (auto _ : state) {
        // Cb and Cr come from two pictures but go into one: the outputs start at columns 16 and
        // 48, 32 samples apart, so blocks 8 wide do not overlap.
        v->table.ChromaInterp8(cb.at(16, 16), cr.at(16, 16), Picture::kStride, xf, yf, dst.at(16, 16),
                               dst.at(48, 16), Picture::kStride, 8, 0);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_ChromaInterp8, DenseRange(0, 2));

void BM_ChromaInterp4(benchmark::State& state, const Variant* v) {
    Picture cb, cr, dst;
    const int xf = ChromaFrac(state.range(0), false), yf = ChromaFrac(state.range(0), true);
    for (auto _ : state) {
        v->table.ChromaInterp4(cb.at(16, 16), cr.at(16, 16), Picture::kStride, xf, yf, dst.at(16, 16),
                               dst.at(48, 16), Picture::kStride, 4);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_ChromaInterp4, DenseRange(0, 2));

void BM_ChromaInterp2(benchmark::State& state, const Variant* v) {
    Picture cb, cr, dst;
    const int xf = ChromaFrac(state.range(0), false), yf = ChromaFrac(state.range(0), true);
    for (auto _ : state) {
        v->table.ChromaInterp2(cb.at(16, 16), cr.at(16, 16), Picture::kStride, xf, yf, dst.at(16, 16),
                               dst.at(48, 16), Picture::kStride, 2);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_ChromaInterp2, DenseRange(0, 2));

// The add transforms: argument the block size (4 or 8).
void BM_InvTransformAdd(benchmark::State& state, const Variant* v) {
    Picture pic;
    // n counts coefficients, not samples per side: argument 4 gives 16, and any other value takes
    // the 8x8 path with 64. coef is sized for the larger case.
    const int n = static_cast<int>(state.range(0)) == 4 ? 16 : 64;
    TransformAddFn* const fn = n == 16 ? v->table.InvTransform4x4Add : v->table.InvTransform8x8Add;
    alignas(16) int16_t coef[64];
    const std::vector<int16_t> pool = CoefficientPool(n);
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(coef, pool.data() + next, n * sizeof(int16_t));
        // The pool holds 64 * n values and next moves in steps of n, so it returns to 0 after the
        // last block and the copy above never reads past the end.
        next = (next + n) % pool.size();
        fn(pic.at(16, 16), Picture::kStride, coef);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_InvTransformAdd, Arg(4)->Arg(8));

void BM_InvTransformDc4x4Add(benchmark::State& state, const Variant* v) {
    Picture pic;
    alignas(16) int16_t coef[16] = {};
    // dc climbs by 1 from -300 to 300 and then starts over, so 601 values of both signs pass
    // through the kernel.
    int16_t dc = -300;
    for (auto _ : state) {
        // The DC value is written afresh before each call, so a kernel that clears it does not
        // leave later iterations with an empty block.
        coef[0] = dc;
        dc = static_cast<int16_t>(dc == 300 ? -300 : dc + 1);
        v->table.InvTransformDc4x4Add(pic.at(16, 16), Picture::kStride, coef);
        benchmark::ClobberMemory();
    }
}
// The benchmark ignores its argument. Arg(0) is there because the macro needs something to chain
// after the arrow.
QB_BENCH_BOTH(BM_InvTransformDc4x4Add, Arg(0));

void BM_InvHadamard4x4(benchmark::State& state, const Variant* v) {
    alignas(16) int16_t c[16];
    const std::vector<int16_t> pool = CoefficientPool(16);
    // The block is loaded once, outside the loop. Later iterations transform what the earlier ones
    // left in c, so no copy is part of the timing.
    std::memcpy(c, pool.data(), sizeof(c));
    for (auto _ : state) {
        v->table.InvHadamard4x4(c);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_InvHadamard4x4, Arg(0));

// The accelerated decoders' residual transforms: argument the block size (4 or 8).
void BM_InvTransformToS16(benchmark::State& state, const Variant* v) {
    const int n = static_cast<int>(state.range(0)) == 4 ? 16 : 64;
    ResidualTransformFn* const fn =
        n == 16 ? v->residual.InvTransform4x4ToS16 : v->residual.InvTransform8x8ToS16;
    // out has room for 8 rows of 16 values, enough for either block size at the pitch of 16 passed
    // below.
    alignas(16) int16_t coef[64], out[8 * 16];
    const std::vector<int16_t> pool = CoefficientPool(n);
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(coef, pool.data() + next, n * sizeof(int16_t));
        next = (next + n) % pool.size();
        fn(out, 16, coef);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_InvTransformToS16, Arg(4)->Arg(8));

// Packed buffers of an 8x16 partition averaged into the picture.
void BM_AvgPred8ToPic(benchmark::State& state, const Variant* v) {
    Picture pic, pred;
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The second prediction pointer, at(0, 2), is 2 * 128 = 256 bytes after the first, the
        // size of 16 packed rows of 16 bytes.
        v->table.AvgPred8ToPic(pic.at(16, 16), pic.at(64, 16), pic.at(80, 16), pred.at(0, 0),
                               pred.at(0, 2), rows, Picture::kStride);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_AvgPred8ToPic, Arg(16)->Arg(8));

// The two averages of 16-byte rows that no caller reads (16 rows in place).
void BM_AvgPred16Rows(benchmark::State& state, const Variant* v) {
    Picture dst, src;
    // Both slots have the same function type, so one benchmark serves them: argument 0 picks
    // AvgPred16 and 1 picks AvgPred8Packed.
    AvgPred16Fn* const fn = state.range(0) ? v->table.AvgPred8Packed : v->table.AvgPred16;
    for (auto _ : state) {
        fn(dst.at(0, 0), src.at(0, 0), 16);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_AvgPred16Rows, Arg(0)->Arg(1));

// Weighting: argument the width (16, 8, 4); rows 16, 8 and 8.
WeightPredFn* KernelTable::*WeightSlot(int64_t w) {
    // The result is a pointer to a member, not a function, so the same choice can be applied to
    // the table of either variant. Widths other than 16 and 8 fall through to the 4-wide slot.
    return w == 16  ? &KernelTable::WeightPred16
           : w == 8 ? &KernelTable::WeightPred8
                    : &KernelTable::WeightPred4;
}

BiWeightPredFn* KernelTable::*BiWeightSlot(int64_t w) {
    return w == 16  ? &KernelTable::BiWeightPred16
           : w == 8 ? &KernelTable::BiWeightPred8
                    : &KernelTable::BiWeightPred4;
}

void BM_WeightPred(benchmark::State& state, const Variant* v) {
    Picture pic;
    // The call binds tighter than .*, so the slot is chosen first and then read from this
    // variant's table. Doing it before the loop keeps the lookup out of the timing.
    WeightPredFn* const fn = v->table.*WeightSlot(state.range(0));
    const int rows = state.range(0) == 16 ? 16 : 8;
    for (auto _ : state) {
        fn(pic.at(16, 16), Picture::kStride, 45, 16, 5, -3, rows);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_WeightPred, Arg(16)->Arg(8)->Arg(4));

void BM_BiWeightPred(benchmark::State& state, const Variant* v) {
    Picture dst, src;
    BiWeightPredFn* const fn = v->table.*BiWeightSlot(state.range(0));
    const int w = static_cast<int>(state.range(0)), rows = w == 16 ? 16 : 8;
    for (auto _ : state) {
        // The source is packed: its pitch is w rather than kStride, so for w = 8 row 3 starts at
        // byte 24.
        fn(dst.at(16, 16), Picture::kStride, src.at(0, 0), w, 40, 24, 5, 3, rows);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_BiWeightPred, Arg(16)->Arg(8)->Arg(4));

// Intra_4x4 (of block 5) and Intra_8x8 (of block 0) with every neighbour available:
// arguments the block size and the mode.
void BM_IntraNxN(benchmark::State& state, const Variant* v) {
    Picture pic;
    const uint32_t avail[4] = {0xffff, 0xffff, 0xffff, 0xffff};
    const bool small = state.range(0) == 4;
    // The mode indexes the table directly without a check, so the registered range has to stay
    // within 0 to 8.
    IntraNxNPredFn* const fn = (small ? v->table.intra4x4 : v->table.intra8x8)[state.range(1)];
    for (auto _ : state) {
        // The row above and the column to the left lie outside the predicted block, so writing the
        // block leaves the neighbours intact and every iteration predicts from the same samples.
        fn(avail, pic.at(16, 15), pic.at(15, 16), Picture::kStride, pic.at(16, 16), Picture::kStride,
           small ? 5 : 0);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_IntraNxN, ArgsProduct({{4, 8}, benchmark::CreateDenseRange(0, 8, 1)}));

void BM_Intra16x16(benchmark::State& state, const Variant* v) {
    Picture pic;
    const uint32_t avail[4] = {0xffff, 0xffff, 0xffff, 0xffff};
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        v->table.Intra16x16_Predict(avail, pic.at(16, 15), pic.at(15, 16), Picture::kStride, pic.at(16, 16),
                                    Picture::kStride, mode);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_Intra16x16, DenseRange(0, 3));

// Chroma intra: argument the slot index from 37 (horizontal, vertical, plane, then the
// DC codes 0 to 7).
void BM_IntraChroma(benchmark::State& state, const Variant* v) {
    Picture pic;
    const int slot = static_cast<int>(state.range(0)) - 37;
    // Arguments 37 to 39 become slots 0 to 2 of chroma_pred, and 40 to 47 become entries 0 to 7 of
    // chroma_dc: 42 gives slot 5, so chroma_dc[2].
    IntraChromaPredFn* const fn = slot < 3 ? v->table.chroma_pred[slot] : v->table.chroma_dc[slot - 3];
    for (auto _ : state) {
        // Only one pair of neighbour pointers is passed. The 32 equals the distance between the
        // two destination blocks, at columns 16 and 48 of the same picture.
        fn(pic.at(16, 15), pic.at(15, 16), Picture::kStride, 32, pic.at(16, 16), pic.at(48, 16),
           Picture::kStride);
        benchmark::ClobberMemory();
    }
}
QB_BENCH_BOTH(BM_IntraChroma, DenseRange(37, 47));

}  // namespace
