// Test suites over edge routines: the edge-case tables (edge_filters_test.cpp and
// mixed_edge_filters_test.cpp) and the comparison with the model of edge_filter_model.h
// on random and extreme samples, every indexA/indexB and every bS pattern.
//
// A routine is given by a function that returns its pointer when the test runs (a table
// entry is read from a table filled as a decoder fills it, InstalledEdgeFilters). The vectorised
// twins instantiate the same suites with their own routines:
//
//   INSTANTIATE_TEST_SUITE_P(Sse2, LumaEdgeRoutineTest,
//       ::testing::Values(LumaEdgeCase{"vertical", [] { return &MyRoutine; }, true}),
//       EdgeCaseName<LumaEdgeCase>);
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "deblock/edge_filter_table.h"
#include "deblock/edge_filters.h"
#include "deblock/edge_indices.h"

// The six indices of an edge's index array (kEdgeIndexSlots values) with the threshold
// slots the vectorised routines read.
inline std::array<int32_t, kEdgeIndexCount> WithThresholds(const int32_t* index) {
    std::array<int32_t, kEdgeIndexCount> full{};
    for (int i = 0; i < kEdgeIndexSlots; ++i) full[i] = index[i];
    SetEdgeThresholds(full.data());
    return full;
}

// The edge routines of a decoder initialised with the given kernels.
inline EdgeFilterTable InstalledEdgeFilters(KernelChoice kernels) {
    EdgeFilterTable t;
    FillEdgeFilterTable(&t, kernels);
    return t;
}

struct LumaEdgeCase {
    const char* name;
    LumaEdgeFilter* (*get)();
    bool vertical;
};

struct ChromaEdgeCase {
    const char* name;
    ChromaEdgeFilter* (*get)();
    bool vertical;
};

struct MixedLumaCase {
    const char* name;
    LumaEdgeFilter* (*get)();
    bool field_mb;
};

struct MixedChromaCase {
    const char* name;
    ChromaEdgeFilter* (*get)();
    bool field_mb;
};

// A routine whose get() returns null (a tier the processor lacks) is skipped.
class LumaEdgeRoutineTest : public ::testing::TestWithParam<LumaEdgeCase> {
protected:
    void SetUp() override {
        if (GetParam().get() == nullptr) GTEST_SKIP() << "not on this processor";
    }
};
class ChromaEdgeRoutineTest : public ::testing::TestWithParam<ChromaEdgeCase> {
protected:
    void SetUp() override {
        if (GetParam().get() == nullptr) GTEST_SKIP() << "not on this processor";
    }
};
class MixedLumaRoutineTest : public ::testing::TestWithParam<MixedLumaCase> {};
class MixedChromaRoutineTest : public ::testing::TestWithParam<MixedChromaCase> {};

// One line across an edge, p3 p2 p1 p0 q0 q1 q2 q3 as they lie from left to right (or top
// to bottom).
using EdgeLineSamples = std::array<int, 8>;

// Fills every line of the edge with `line` (each chroma plane with its own), runs the
// routine on it and returns each line afterwards: 16 luma lines, or 8 Cb lines followed
// by 8 Cr lines.
std::vector<EdgeLineSamples> RunUniformEdge(const LumaEdgeCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& line);
std::vector<EdgeLineSamples> RunUniformEdge(const ChromaEdgeCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& cb,
                                            const EdgeLineSamples& cr);
std::vector<EdgeLineSamples> RunUniformEdge(const MixedLumaCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& line);
std::vector<EdgeLineSamples> RunUniformEdge(const MixedChromaCase& c, const uint8_t* bS,
                                            const int32_t* index, const EdgeLineSamples& cb,
                                            const EdgeLineSamples& cr);

template <class T>
std::string EdgeCaseName(const ::testing::TestParamInfo<T>& info) {
    return info.param.name;
}
