/*
 * Turns picture order distances into a weight pair that sums to 64.
 */
#include "mb/implicit_weights.h"

#include <algorithm>
#include <cstdlib>

WeightPair ImplicitWeightsOfCounts(int32_t poc0, bool long_term0, int32_t poc1, bool long_term1, int32_t cur) {
    // Equal counts must leave here, or td would be a zero divisor.
    if (poc0 == poc1 || long_term0 || long_term1) return {kDefaultWeight, kDefaultWeight};
    const int32_t tb = std::clamp(cur - poc0, -128, 127);
    const int32_t td = std::clamp(poc1 - poc0, -128, 127);
    const int32_t tx = (16384 + std::abs(td / 2)) / td;
    const int32_t dsf = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
    const int32_t w1 = dsf >> 2;
    if (w1 < -64 || w1 > 128) return {kDefaultWeight, kDefaultWeight};
    // Counts 0 and 8 with cur 2 give dsf 64, hence the pair (48, 16).
    return {64 - w1, w1};
}
