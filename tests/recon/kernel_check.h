// Harness for the pixel kernels: every kernel set (the portable one and the vectorised
// ones of KernelSets()) runs through the same checks against the reference models of
// kernel_models.h, and every vectorised set is compared with the portable kernels, its
// reference, on inputs beyond the models' reach (QB_TWIN_SUITE).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recon/kernel_table.h"

struct KernelSet {
    std::string name;
    KernelTable table;
    ResidualKernelTable residual;
    ResidualZeroFn* zero4x4;
    InvHadamardFn* hadamard_c;
    bool needs_avx2 = false;  // checked only where the processor has AVX2
};

const std::vector<const KernelSet*>& KernelSets();
// The portable set (the first of KernelSets()) and the others.
const KernelSet& PortableKernels();
const std::vector<const KernelSet*>& VectorKernelSets();

class KernelCheck : public ::testing::TestWithParam<const KernelSet*> {
protected:
    void SetUp() override;
    const KernelSet& K() const { return *GetParam(); }
    const KernelTable& T() const { return GetParam()->table; }
};

std::string KernelSetName(const ::testing::TestParamInfo<const KernelSet*>& info);

#define QB_KERNEL_SUITE(Suite)           \
    class Suite : public KernelCheck {}; \
    INSTANTIATE_TEST_SUITE_P(Sets, Suite, ::testing::ValuesIn(KernelSets()), KernelSetName)

// A suite over the vectorised sets only; P() is the portable twin of K().
#define QB_TWIN_SUITE(Suite)                                     \
    class Suite : public KernelCheck {                           \
    protected:                                                   \
        const KernelSet& P() const { return PortableKernels(); } \
    };                                                           \
    INSTANTIATE_TEST_SUITE_P(Sets, Suite, ::testing::ValuesIn(VectorKernelSets()), KernelSetName)

// Sample patterns used across the checks: random, flat 0, flat 255, alternating
// columns, alternating rows, checkerboard of 0 and 255.
enum class Pattern { kRandom,
                     kZero,
                     kMax,
                     kAltColumns,
                     kAltRows,
                     kChecker };
inline constexpr Pattern kAllPatterns[] = {Pattern::kRandom, Pattern::kZero,
                                           Pattern::kMax, Pattern::kAltColumns,
                                           Pattern::kAltRows, Pattern::kChecker};
uint8_t PatternSample(Pattern p, int x, int y, std::mt19937& rng);
const char* PatternName(Pattern p);

// A byte area with a guard band around the block that a kernel may write: the guard
// is random, and GuardUnchanged() tells whether a kernel wrote outside the block. With a
// guard that is a multiple of 16 the block starts on a 16-byte boundary.
class GuardedBlock {
public:
    GuardedBlock(int width, int height, int stride, std::mt19937& rng, int guard = 16);
    GuardedBlock(const GuardedBlock&) = delete;  // a copy would lose the alignment
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* block() { return data_.data() + origin_; }
    uint8_t at(int x, int y) const { return data_[origin_ + y * stride_ + x]; }
    int stride() const { return stride_; }
    bool GuardUnchanged() const;

private:
    int width_, height_, stride_, origin_;
    std::vector<uint8_t> data_, before_;
};
