// Dequantisation factors per QP, already multiplied by the effective scaling matrices
// of the active SPS and PPS. A decoding context holds one ScalingMatrixTables; the
// residual readers of both entropy coders read it.
//
// Positions are column-major inside the block (4x + y, 8x + y). The 4x4 factors hold
// weightScale * normAdjust4x4 << (qp / 6 + 2), the 8x8 factors weightScale *
// normAdjust8x8 << (qp / 6); coefficients are dequantised as (level * f + 32) >> 6.
#pragma once

#include <cstdint>

#include "h264/parameter_sets.h"

constexpr int kNumQp = 52;

struct ScalingMatrixTables {
    // Lists 0-2 Intra Y, Cb, Cr; 3-5 Inter Y, Cb, Cr.
    int32_t level_scale_4x4[6][kNumQp][16];
    // List 0 Intra Y, list 1 Inter Y.
    int32_t level_scale_8x8[2][kNumQp][64];
    // 1 when the active SPS or PPS carried a scaling matrix, as last computed.
    uint32_t scaling_matrix_present;
    // Set when a stored set was replaced by one that differs only in its scaling lists;
    // cleared when the tables are rebuilt.
    uint32_t scaling_lists_changed;
};

// The eight effective weight lists (fall-back rules A and B of Table 7-2): w[0..5] 4x4
// lists of 16, w[6..7] 8x8 lists of 64, column-major. With scaling_matrix_present 0 the
// flat lists. pps may be null (SPS choice only).
void ChooseScalingLists(const SpsRecord* sps, const PpsRecord* pps,
                        uint32_t scaling_matrix_present, const uint8_t* w[8]);

// Rebuilds the tables from sps and pps with t->scaling_matrix_present as it stands. The
// 8x8 tables are rebuilt only when pps has transform_8x8_mode_flag set; otherwise they
// keep their earlier contents.
void SetupScalingMatrices(ScalingMatrixTables* t, const SpsRecord* sps, const PpsRecord* pps);

// The per-slice decision: sets_changed is 1 when the slice's parameter sets changed for
// this context. Recomputes scaling_matrix_present and rebuilds the tables when the sets
// changed, the flag changed or scaling_lists_changed is set. 1 when rebuilt, else 0.
int RefreshScalingMatrices(ScalingMatrixTables* t, const SpsRecord* sps, const PpsRecord* pps,
                           int sets_changed);
