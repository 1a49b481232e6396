// The implicit weights of weighted bi-prediction (weighted_bipred_idc 2) from picture
// order counts, for both roads: the software reconstruction and the accelerated road,
// which sends them to accelerators that cannot derive them.
#pragma once

#include <cstdint>

// logWD, rounding word and the default weight of implicit mode.
constexpr int kImplicitLogWD = 5;
constexpr int kImplicitRound = 16;
constexpr int kDefaultWeight = 1 << kImplicitLogWD;

struct WeightPair {
    int32_t w0, w1;
};

// The weights of the list-0 picture of order count poc0 and the list-1 picture of
// poc1 for a current order count cur (H.264 8.4.2.3.1 with the DistScaleFactor of
// 8.4.1.2.3): the default pair (32, 32) for equal counts, a long-term picture, or a
// scale outside -64..128.
WeightPair ImplicitWeightsOfCounts(int32_t poc0, bool long_term0, int32_t poc1, bool long_term1, int32_t cur);
