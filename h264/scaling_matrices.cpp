/*
 * Works out which eight weight lists apply to a slice, then turns them into dequantisation factors
 * per QP. ChooseScalingLists yields only pointers, into the SPS or PPS record or to the constant
 * tables, so the records must outlive their use. RefreshScalingMatrices is the per-slice entry; it
 * returns early when nothing changed, since SetupScalingMatrices refills the tables for all 52
 * QPs.
 */
#include "h264/scaling_matrices.h"

#include "h264/scaling_tables.h"

namespace {

const uint8_t* DefaultList(int i) {
    switch (i) {
    case 0:
    case 1:
    case 2: return Default_4x4_Intra.data();
    case 3:
    case 4:
    case 5: return Default_4x4_Inter.data();
    case 6: return Default_8x8_Intra.data();
    default: return Default_8x8_Inter.data();
    }
}

const uint8_t* ListOf(const uint8_t (&l4)[6][16], const uint8_t (&l8)[2][64], int i) {
    return i < 6 ? l4[i] : l8[i - 6];
}

// Fall-back rule A: the SPS's own choice.
void ChooseFromSps(const SpsRecord* sps, const uint8_t* w[8]) {
    const uint32_t* p = sps->seq_scaling_list_present_flag;
    const uint32_t* d = sps->use_default_scaling_matrix_flag;
    // Ascending order matters: lists 1, 2, 4 and 5 may copy the pointer chosen just before. If the
    // SPS sends only list 1, list 0 takes the default, list 2 follows list 1, and list 3 starts
    // again from its default.
    for (int i = 0; i < 8; ++i) {
        const uint8_t* own = ListOf(sps->scaling_list_4x4, sps->scaling_list_8x8, i);
        if (i == 0 || i == 3 || i >= 6)
            w[i] = (p[i] && !d[i]) ? own : DefaultList(i);
        else
            w[i] = p[i] ? (d[i] ? DefaultList(i) : own) : w[i - 1];
    }
}

}  // namespace

void ChooseScalingLists(const SpsRecord* sps, const PpsRecord* pps,
                        uint32_t scaling_matrix_present, const uint8_t* w[8]) {
    if (!scaling_matrix_present) {
        for (int i = 0; i < 6; ++i) w[i] = Flat_4x4_16.data();
        w[6] = w[7] = Flat_8x8_16.data();
        return;
    }
    const bool sps_lists = sps && sps->seq_scaling_matrix_present_flag;
    const uint8_t* from_sps[8] = {};
    if (sps_lists) ChooseFromSps(sps, from_sps);
    if (!(pps && pps->pic_scaling_matrix_present_flag)) {
        // Without SPS lists either, the flag came from nowhere: defaults (rule A).
        for (int i = 0; i < 8; ++i) w[i] = sps_lists ? from_sps[i] : DefaultList(i);
        return;
    }
    // Fall-back rule B for the PPS lists.
    const uint32_t* p = pps->pic_scaling_list_present_flag;
    const uint32_t* d = pps->use_default_scaling_matrix_flag;
    // Where the PPS leaves out the first list of a chain, the SPS choice steps in, or the default
    // without SPS lists. Chained lists follow their neighbour here, not the SPS list of the same
    // index.
    for (int i = 0; i < 8; ++i) {
        const uint8_t* own = ListOf(pps->scaling_list_4x4, pps->scaling_list_8x8, i);
        if (p[i])
            w[i] = d[i] ? DefaultList(i) : own;
        else if (i == 0 || i == 3 || i >= 6)
            w[i] = sps_lists ? from_sps[i] : DefaultList(i);
        else
            w[i] = w[i - 1];
    }
}

void SetupScalingMatrices(ScalingMatrixTables* t, const SpsRecord* sps, const PpsRecord* pps) {
    const uint8_t* w[8];
    ChooseScalingLists(sps, pps, t->scaling_matrix_present, w);
    for (int qp = 0; qp < kNumQp; ++qp) {
        const int m = qp % 6, e = qp / 6;
        // With flat lists, QP 28 gives m = 4 and e = 4; at position 0 the factor is (16 * 16) << 6
        // = 16384.
        for (int i = 0; i < 6; ++i)
            for (int pos = 0; pos < 16; ++pos)
                t->level_scale_4x4[i][qp][pos] = (int32_t(w[i][pos]) * kNormAdjust4x4[m][pos]) << (e + 2);
    }
    if (!(pps && pps->transform_8x8_mode_flag)) return;
    for (int qp = 0; qp < kNumQp; ++qp) {
        const int m = qp % 6, e = qp / 6;
        for (int i = 0; i < 2; ++i)
            for (int pos = 0; pos < 64; ++pos)
                t->level_scale_8x8[i][qp][pos] = (int32_t(w[6 + i][pos]) * kNormAdjust8x8[m][pos]) << e;
    }
}

int RefreshScalingMatrices(ScalingMatrixTables* t, const SpsRecord* sps, const PpsRecord* pps,
                           int sets_changed) {
    uint32_t present = ((sps && sps->seq_scaling_matrix_present_flag) ||
                        (pps && pps->pic_scaling_matrix_present_flag))
                           ? 1u
                           : 0u;
    // On a zeroed struct with no matrix in either set the flags already agree, so the first build
    // depends on sets_changed.
    if (!sets_changed && present == t->scaling_matrix_present && !t->scaling_lists_changed)
        return 0;
    // Stored before the rebuild, because SetupScalingMatrices takes the flag from t.
    t->scaling_matrix_present = present;
    SetupScalingMatrices(t, sps, pps);
    t->scaling_lists_changed = 0;
    return 1;
}
