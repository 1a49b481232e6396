#include "kernel_check.h"

#include "mb/dc_transforms.h"
#include "mb/residual_kernels.h"
#include "recon/inverse_transform.h"
#include "recon/kernel_table.h"

namespace {

KernelSet MakePortable() {
    KernelSet s;
    s.name = "portable";
    FillKernelTable(&s.table, KernelChoice::kPortable);
    FillResidualKernelTable(&s.residual, 0, KernelChoice::kPortable);
    s.zero4x4 = ZeroBlock4x4S16;
    s.hadamard_c = InvHadamard4x4_C;
    return s;
}

// A vectorised set: the portable kernels where the fill with `choice` leaves them.
KernelSet MakeVector(const char* name, KernelChoice choice) {
    KernelSet s = MakePortable();
    s.name = name;
    FillKernelTable(&s.table, choice);
    FillResidualKernelTable(&s.residual, 0, choice);
    return s;
}

}  // namespace

const std::vector<const KernelSet*>& KernelSets() {
    static const KernelSet portable = MakePortable();
    // What the decoders install: the SSE2 kernels in every slot that has one, the SSSE3
    // ones where the processor has SSSE3, and the AVX2 ones where it has AVX2. Its checks
    // are skipped on processors without AVX2, where the ssse3 set is what is installed.
    static const KernelSet avx2 = [] {
        KernelSet s = MakeVector("avx2", KernelChoice::kSse2);
        s.needs_avx2 = true;
        return s;
    }();
    // No AVX2 kernels; the SSSE3 ones where the processor has SSSE3.
    static const KernelSet ssse3 = MakeVector("ssse3", KernelChoice::kSsse3);
    // The SSE2 kernels alone, which processors without SSSE3 run.
    static const KernelSet sse2_only = MakeVector("sse2_only", KernelChoice::kSse2Only);
    static const std::vector<const KernelSet*> sets = {&portable, &avx2, &ssse3, &sse2_only};
    return sets;
}

const KernelSet& PortableKernels() { return *KernelSets().front(); }

const std::vector<const KernelSet*>& VectorKernelSets() {
    static const std::vector<const KernelSet*> sets(KernelSets().begin() + 1, KernelSets().end());
    return sets;
}

void KernelCheck::SetUp() {
    if (K().needs_avx2 && !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the processor has no AVX2: its decoders install the ssse3 set";
}

std::string KernelSetName(const ::testing::TestParamInfo<const KernelSet*>& info) {
    return info.param->name;
}

uint8_t PatternSample(Pattern p, int x, int y, std::mt19937& rng) {
    switch (p) {
    case Pattern::kRandom: return static_cast<uint8_t>(rng());
    case Pattern::kZero: return 0;
    case Pattern::kMax: return 255;
    case Pattern::kAltColumns: return (x & 1) ? 255 : 0;
    case Pattern::kAltRows: return (y & 1) ? 255 : 0;
    case Pattern::kChecker: return ((x ^ y) & 1) ? 255 : 0;
    }
    return 0;
}

const char* PatternName(Pattern p) {
    switch (p) {
    case Pattern::kRandom: return "random";
    case Pattern::kZero: return "zero";
    case Pattern::kMax: return "max";
    case Pattern::kAltColumns: return "alt-columns";
    case Pattern::kAltRows: return "alt-rows";
    case Pattern::kChecker: return "checker";
    }
    return "?";
}

GuardedBlock::GuardedBlock(int width, int height, int stride, std::mt19937& rng, int guard)
    : width_(width), height_(height), stride_(stride) {
    const int rows = height + 2 * guard;
    data_.resize(static_cast<size_t>(rows) * stride + 2 * guard + 16);
    // The block starts on a 16-byte boundary (and so does every row for strides that are
    // multiples of 16), as the vectorised kernels' aligned rows need.
    const size_t misalign = reinterpret_cast<uintptr_t>(data_.data()) & 15;
    origin_ = static_cast<int>((16 - misalign) & 15) + guard * stride + guard;
    for (auto& b : data_) b = static_cast<uint8_t>(rng());
    before_ = data_;
}

bool GuardedBlock::GuardUnchanged() const {
    for (size_t i = 0; i < data_.size(); ++i) {
        const long off = static_cast<long>(i) - origin_;
        const long y = off >= 0 ? off / stride_ : -1;
        const long x = off >= 0 ? off % stride_ : -1;
        const bool inside = off >= 0 && y < height_ && x < width_;
        if (!inside && data_[i] != before_[i]) return false;
    }
    return true;
}
