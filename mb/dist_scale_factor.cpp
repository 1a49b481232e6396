/*
 * Expresses the current picture's position between its two references as a fixed-point ratio in
 * 1/256 units.
 */
#include "mb/dist_scale_factor.h"

#include <cstdlib>

namespace {

// Differences of damaged counts may not fit 32 bits: clipped from 64.
inline int32_t Clip3(int32_t lo, int32_t hi, int64_t v) { return v < lo ? lo : (v > hi ? hi : int32_t(v)); }

}  // namespace

int32_t DistScaleFactor(int32_t current_poc, int32_t list0_poc, int32_t list1_poc) {
    const int32_t tb = Clip3(-128, 127, int64_t(current_poc) - list0_poc);
    const int32_t td = Clip3(-128, 127, int64_t(list1_poc) - list0_poc);
    if (td == 0) return kNoDistScale;
    const int32_t tx = (16384 + std::abs(td / 2)) / td;
    // Counts 2, 0, 8 give tb 2, td 8, tx 2048 and the result 64, a quarter.
    return Clip3(-1024, 1023, (tb * tx + 32) >> 6);
}
