// The temporal-direct scale of one list-0 reference: both roads compute it once per
// slice for every list-0 entry and read it per macroblock.
#pragma once

#include <cstdint>

// Tells temporal direct prediction that the two references are at the same order count:
// the co-located vector is then taken as it stands.
constexpr int32_t kNoDistScale = 9999;

// From the order counts of the current picture (or field), of the list-0 reference and
// of the first list-1 reference; kNoDistScale when the last two are equal.
int32_t DistScaleFactor(int32_t current_poc, int32_t list0_poc, int32_t list1_poc);
