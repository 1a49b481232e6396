// Single-line cases of the edge filters, shared by the whole-edge and the mixed-edge
// tests: each line is given to every line of an edge (or every row of a mixed edge)
// with one bS and one index pair, and the expected samples were worked out by hand.
#pragma once

#include <cstdint>

#include "deblock/edge_filter_harness.h"

// One line p3 p2 p1 p0 | q0 q1 q2 q3 given to every line of an edge with uniform bS.
struct LineCase {
    const char* what;
    uint8_t bS;
    int32_t indexA, indexB;
    EdgeLineSamples in, out;
};

// indexA/indexB 30: alpha 25, beta 8; 23: alpha 10, beta 4; 40: alpha 80, beta 13,
// (alpha >> 2) + 2 = 22; 51: alpha 255, beta 18.
// clang-format off
inline constexpr LineCase kLumaLines[] = {
    {"|p0-q0| = alpha", 2, 30, 30,
     {100, 100, 100, 100, 125, 125, 125, 125}, {100, 100, 100, 100, 125, 125, 125, 125}},
    {"|p0-q0| = alpha - 1", 2, 30, 30,
     {100, 100, 100, 100, 124, 124, 124, 124}, {100, 100, 101, 103, 121, 123, 124, 124}},
    {"|p1-p0| = beta", 2, 30, 30,
     {100, 100, 108, 100, 110, 110, 110, 110}, {100, 100, 108, 100, 110, 110, 110, 110}},
    {"|p1-p0| = beta - 1", 2, 30, 30,
     {100, 100, 107, 100, 110, 110, 110, 110}, {100, 100, 106, 103, 107, 109, 110, 110}},
    {"|q1-q0| = beta", 2, 30, 30,
     {110, 110, 110, 110, 100, 108, 100, 100}, {110, 110, 110, 110, 100, 108, 100, 100}},
    {"|q1-q0| = beta - 1", 2, 30, 30,
     {110, 110, 110, 110, 100, 107, 100, 100}, {110, 110, 109, 107, 103, 106, 100, 100}},
    {"bS 1 at indexA 23: tC0 1, tC 3", 1, 23, 23,
     {60, 60, 60, 60, 69, 69, 69, 69}, {60, 60, 61, 63, 66, 68, 69, 69}},
    {"p0 clipped to 255", 1, 51, 51,
     {250, 254, 255, 254, 254, 237, 240, 240}, {250, 254, 254, 255, 252, 247, 240, 240}},
    {"q0 clipped to 0", 1, 51, 51,
     {15, 15, 18, 1, 1, 0, 1, 3}, {15, 15, 8, 3, 0, 1, 1, 3}},
    {"bS 4 strong form, |p0-q0| = (alpha >> 2) + 1", 4, 40, 40,
     {100, 100, 100, 100, 121, 121, 121, 121}, {100, 103, 105, 108, 113, 116, 118, 121}},
    {"bS 4 weak form, |p0-q0| = (alpha >> 2) + 2", 4, 40, 40,
     {100, 100, 100, 100, 122, 122, 122, 122}, {100, 100, 100, 106, 117, 122, 122, 122}},
    {"bS 4, |p2-p0| >= beta: p side weak, q side strong", 4, 40, 40,
     {80, 80, 100, 100, 110, 110, 110, 110}, {80, 80, 100, 103, 106, 108, 109, 110}},
    {"indexA 15: alpha 0", 4, 15, 40,
     {100, 100, 100, 100, 101, 101, 101, 101}, {100, 100, 100, 100, 101, 101, 101, 101}},
    {"indexB 15: beta 0", 4, 40, 15,
     {100, 100, 100, 100, 101, 101, 101, 101}, {100, 100, 100, 100, 101, 101, 101, 101}},
};

// Chroma reads p1 p0 q0 q1 only: the outer samples differ wildly and must not matter.
inline constexpr LineCase kChromaLines[] = {
    {"bS 1 with tC0 0: tC 1", 1, 22, 22,
     {9, 9, 50, 50, 58, 58, 9, 9}, {9, 9, 50, 51, 57, 58, 9, 9}},
    {"bS 3: tC0 2, tC 3", 3, 30, 30,
     {0, 0, 50, 50, 58, 58, 0, 0}, {0, 0, 50, 53, 55, 58, 0, 0}},
    {"bS 4", 4, 30, 30,
     {0, 0, 50, 50, 58, 58, 0, 0}, {0, 0, 50, 52, 56, 58, 0, 0}},
    {"|p0-q0| = alpha", 2, 30, 30,
     {0, 0, 50, 50, 75, 75, 0, 0}, {0, 0, 50, 50, 75, 75, 0, 0}},
    {"|q1-q0| = beta", 4, 30, 30,
     {0, 0, 50, 50, 58, 66, 0, 0}, {0, 0, 50, 50, 58, 66, 0, 0}},
};
// clang-format on

// Lines of the strength-pattern cases: luma at indices 40 (tC0 4, 5, 7).
inline constexpr EdgeLineSamples kLumaIn = {100, 100, 100, 100, 121, 121, 121, 121};
inline constexpr EdgeLineSamples kLumaStrong = {100, 103, 105, 108, 113, 116, 118, 121};
inline constexpr EdgeLineSamples kLumaBs1 = {100, 100, 104, 106, 115, 117, 121, 121};
inline constexpr EdgeLineSamples kLumaBs2 = {100, 100, 105, 107, 114, 116, 121, 121};
inline constexpr EdgeLineSamples kLumaBs3 = {100, 100, 105, 108, 113, 116, 121, 121};

// Chroma at indices 40, and at 30 (tC0 1, 1, 2).
inline constexpr EdgeLineSamples kChromaIn = {0, 0, 50, 50, 80, 80, 0, 0};
inline constexpr EdgeLineSamples kChromaStrong = {0, 0, 50, 58, 73, 80, 0, 0};
inline constexpr EdgeLineSamples kChromaBs1 = {0, 0, 50, 55, 75, 80, 0, 0};
inline constexpr EdgeLineSamples kChromaBs2 = {0, 0, 50, 56, 74, 80, 0, 0};
inline constexpr EdgeLineSamples kChromaBs3 = {0, 0, 50, 58, 72, 80, 0, 0};
inline constexpr EdgeLineSamples kChromaIn30 = {0, 0, 50, 50, 58, 58, 0, 0};
inline constexpr EdgeLineSamples kChromaBs3At30 = {0, 0, 50, 53, 55, 58, 0, 0};
