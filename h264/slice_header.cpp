/*
 * Parses a slice header into SliceHeaderSyntax, giving up at the first check that refuses it.
 * ReadSliceHeader reads the ids, looks up the PPS and through it the SPS, condenses both into
 * SliceHeaderSets, and hands over to ReadSliceHeaderRest, which reads the remaining fields in
 * bitstream order because the presence of many depends on earlier ones. SliceHeaderPolicy supplies
 * limits and the return values of the checks, so callers with different rules share one reader.
 * Refuse stores the reason in h->refusal beside the returned result; fields after that point are
 * not filled.
 */
#include "h264/slice_header.h"

namespace {

using P = ExpGolomb_Parser;

// The bit length of v (the number of halvings that bring it to 0).
uint32_t BitLength(uint64_t v) {
    uint32_t n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Names the check in the record and answers the policy's result for it.
int32_t Refuse(SliceHeaderSyntax* h, SliceHeaderRefusal why, int32_t result) {
    h->refusal = why;
    return result;
}

// A value check. A header cut short reads zeros, whose codes are too long and give
// values out of every range: the cut is named rather than the value it spoiled.
int32_t Check(StreamReader* r, bool bad, const SliceHeaderPolicy& policy, SliceHeaderSyntax* h,
              SliceHeaderRefusal why, int32_t result) {
    // A value in range passes even when the data ran out; later Overrun tests catch that. A policy
    // result of 0 lets the bad value through.
    if (!bad) return 0;
    if (P::Overrun(r)) return Refuse(h, kRefusedCut, policy.cut_result);
    return result ? Refuse(h, why, result) : 0;
}

// One ref_pic_list_modification() list; 0 or the refusing result.
int32_t ReadModification(StreamReader* r, const SliceHeaderPolicy& policy, SliceHeaderSyntax* h,
                         RefPicListModification* m) {
    m->count = 0;
    m->ref_pic_list_modification_flag = P::ReadBit(r);
    if (!m->ref_pic_list_modification_flag) return 0;
    for (;;) {
        const uint32_t idc = P::ReadUe(r);
        // Tested before idc is used, so data that ends inside the list ends the loop too.
        if (P::Overrun(r)) return Refuse(h, kRefusedCut, policy.cut_result);
        if (idc == 3) return 0;
        // With a policy result of 0 an idc above the limit closes the list as 3 does, keeping the
        // operations read so far.
        if (idc > policy.max_modification_idc) {
            if (policy.modification_idc_result == 0) return 0;
            return Refuse(h, kRefusedModificationIdc, policy.modification_idc_result);
        }
        // Comes after the test for 3, so a list of exactly kMaxSliceListOps operations is still
        // accepted.
        if (m->count == kMaxSliceListOps) return Refuse(h, kRefusedLongList, policy.long_list_result);
        RefPicListModificationOp& op = m->ops[m->count++];
        const uint32_t v = P::ReadUe(r);
        op.modification_of_pic_nums_idc = idc;
        // One code is read whatever the idc, and idc decides which field gets it; the other two
        // become 0, so nothing from an earlier slice stays in a reused record.
        op.abs_diff_pic_num_minus1 = idc <= 1 ? v : 0;
        op.long_term_pic_num = idc == 2 ? v : 0;
        op.abs_diff_view_idx_minus1 = idc >= 4 ? v : 0;
    }
}

// pred_weight_table() (clause 7.3.3.2); 0 or the refusing result.
int32_t ReadPredWeightTable(StreamReader* r, const SliceHeaderSets& sets, const SliceHeaderPolicy& policy,
                            SliceHeaderSyntax* h) {
    PredWeightTable& t = h->weights;
    const bool chroma = sets.chroma_array_type != 0;
    const uint32_t luma_denom = P::ReadUe(r);
    // Monochrome streams have no chroma denominator; 0 makes their filled-in chroma weights 1 << 0
    // = 1.
    const uint32_t chroma_denom = chroma ? P::ReadUe(r) : 0;
    if (int32_t res = Check(r, luma_denom > 7 || chroma_denom > 7, policy, h, kRefusedWeightDenom,
                            policy.weight_denom_result))
        return res;
    t.luma_log2_weight_denom = luma_denom;
    t.chroma_log2_weight_denom = chroma_denom;
    const int32_t range_result = policy.weight_range_result;
    // P and SP slices carry weights for list 0 only. The loop relies on num_ref_idx_active, which
    // ReadSliceHeaderRest sets before calling.
    const int lists = h->slice_type_kind == kSliceTypeB ? 2 : 1;
    for (int l = 0; l < lists; ++l) {
        for (uint32_t i = 0; i < h->num_ref_idx_active[l]; ++i) {
            if (P::ReadBit(r)) {
                t.luma_weight[l][i] = P::ReadSe(r);
                t.luma_offset[l][i] = P::ReadSe(r);
                const bool bad = !InRange(t.luma_weight[l][i], -128, 127) || !InRange(t.luma_offset[l][i], -128, 127);
                if (int32_t res = Check(r, bad, policy, h, kRefusedWeightRange, range_result)) return res;
            } else {
                // Without explicit values the weight is one in units of the denominator:
                // denominator 5 gives 32, with offset 0.
                t.luma_weight[l][i] = 1 << luma_denom;
                t.luma_offset[l][i] = 0;
            }
            if (chroma && P::ReadBit(r)) {
                for (int c = 0; c < 2; ++c) {
                    t.chroma_weight[l][i][c] = P::ReadSe(r);
                    t.chroma_offset[l][i][c] = P::ReadSe(r);
                    const bool bad =
                        !InRange(t.chroma_weight[l][i][c], -128, 127) || !InRange(t.chroma_offset[l][i][c], -128, 127);
                    if (int32_t res = Check(r, bad, policy, h, kRefusedWeightRange, range_result)) return res;
                }
            } else {
                for (int c = 0; c < 2; ++c) {
                    t.chroma_weight[l][i][c] = 1 << chroma_denom;
                    t.chroma_offset[l][i][c] = 0;
                }
            }
            // Zeros read past the end count as cleared flags and pass as default weights, so the
            // cut needs its own test.
            if (P::Overrun(r)) return Refuse(h, kRefusedCut, policy.cut_result);
        }
    }
    return 0;
}

// dec_ref_pic_marking() (clause 7.3.3.3); 0 or the refusing result.
int32_t ReadDecRefPicMarking(StreamReader* r, const SliceHeaderPolicy& policy, SliceHeaderSyntax* h) {
    DecRefPicMarking& m = h->marking;
    m.count = 0;
    // Cleared before the early returns, so a non-reference picture leaves no marking of an earlier
    // slice behind.
    m.no_output_of_prior_pics_flag = m.long_term_reference_flag = m.adaptive_ref_pic_marking_mode_flag = 0;
    if (h->start.nal_ref_idc == 0) return 0;
    // An IDR picture has just these two flags and no operation list.
    if (h->start.idr) {
        m.no_output_of_prior_pics_flag = P::ReadBit(r);
        m.long_term_reference_flag = P::ReadBit(r);
        return 0;
    }
    m.adaptive_ref_pic_marking_mode_flag = P::ReadBit(r);
    if (!m.adaptive_ref_pic_marking_mode_flag) return 0;
    for (;;) {
        const uint32_t op = P::ReadUe(r);
        if (P::Overrun(r)) return Refuse(h, kRefusedCut, policy.cut_result);
        if (op == 0) return 0;
        if (op > 6) {
            if (policy.marking_op_result == 0) return 0;
            return Refuse(h, kRefusedMarkingOp, policy.marking_op_result);
        }
        if (m.count == kMaxSliceListOps) return Refuse(h, kRefusedLongList, policy.long_list_result);
        MemoryManagementOp& e = m.ops[m.count++];
        e = MemoryManagementOp{};
        e.memory_management_control_operation = op;
        // Operands follow in this order: operation 3 reads the picture number difference first,
        // then the frame index. Operation 5 has none.
        if (op == 1 || op == 3) e.difference_of_pic_nums_minus1 = P::ReadUe(r);
        if (op == 2) e.long_term_pic_num = P::ReadUe(r);
        if (op == 3 || op == 6) e.long_term_frame_idx = P::ReadUe(r);
        if (op == 4) e.max_long_term_frame_idx_plus1 = P::ReadUe(r);
    }
}

}  // namespace

SliceHeaderSets SliceHeaderSetsOf(const SpsRecord& sps, const PpsRecord& pps) {
    // Adds the PPS defaults and initial QPs to the base set; the smaller function leaves these
    // four fields as initialised.
    SliceHeaderSets s = SliceHeaderSetsWithoutPictureWords(sps, pps);
    s.num_ref_idx_l0_default_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
    s.num_ref_idx_l1_default_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
    s.pic_init_qp_minus26 = pps.pic_init_qp_minus26;
    s.pic_init_qs_minus26 = pps.pic_init_qs_minus26;
    return s;
}

SliceHeaderSets SliceHeaderSetsWithoutPictureWords(const SpsRecord& sps, const PpsRecord& pps) {
    SliceHeaderSets s{};
    s.sps = SliceKeysOf(sps);
    s.pps = SliceKeysOf(pps);
    s.chroma_array_type = uint8_t(sps.chroma_format_idc);
    s.entropy_coding_mode_flag = uint8_t(pps.entropy_coding_mode_flag);
    s.weighted_pred_flag = uint8_t(pps.weighted_pred_flag);
    s.weighted_bipred_idc = uint8_t(pps.weighted_bipred_idc);
    s.deblocking_filter_control_present_flag = uint8_t(pps.deblocking_filter_control_present_flag);
    s.redundant_pic_cnt_present_flag = uint8_t(pps.redundant_pic_cnt_present_flag);
    // Only map types 3 to 5 use a change cycle. For others the width stays 0, which
    // ReadSliceHeaderRest takes as absent.
    if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        const uint64_t units = uint64_t(sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1);
        const uint64_t rate = uint64_t(pps.slice_group_change_rate_minus1) + 1;
        // The width holds cycle values up to the rounded-up quotient: 99 units at rate 10 give 10,
        // which takes 4 bits.
        const uint32_t bits = BitLength((units + rate - 1) / rate);
        s.slice_group_change_cycle_bits = uint8_t(bits < 32 ? bits : 32);
    }
    return s;
}

bool ReadRedundantPicCnt(StreamReader* r, uint32_t redundant_pic_cnt_present_flag, uint32_t* redundant_pic_cnt) {
    *redundant_pic_cnt = redundant_pic_cnt_present_flag ? P::ReadUe(r) : 0;
    return !P::Overrun(r);
}

bool ReadRedundantPicCnt(StreamReader* r, const SliceHeaderSets& sets, SliceHeaderSyntax* h) {
    return ReadRedundantPicCnt(r, sets.redundant_pic_cnt_present_flag, &h->redundant_pic_cnt);
}

// Needs h->start filled (slice_type, field_pic_flag, nal_ref_idc, idr) and the reader placed just
// after redundant_pic_cnt.
int32_t ReadSliceHeaderRest(StreamReader* r, const SliceHeaderSets& sets, const SliceHeaderPolicy& policy,
                            SliceHeaderSyntax* h) {
    h->refusal = kSliceHeaderAccepted;
    // Types 5 to 9 name the same kinds as 0 to 4, so 7 becomes 2.
    const uint32_t kind = h->start.slice_type % 5;
    h->slice_type_kind = uint8_t(kind);
    const bool b = kind == kSliceTypeB;
    const bool intra = kind == kSliceTypeI || kind == kSliceTypeSI;

    h->direct_spatial_mv_pred_flag = b ? P::ReadBit(r) : 0;
    // Counted in 64 bits, since 0xFFFFFFFF plus one would wrap to 0 in 32 bits and pass the limit
    // check.
    uint64_t active[2] = {uint64_t(sets.num_ref_idx_l0_default_active_minus1) + 1,
                          b ? uint64_t(sets.num_ref_idx_l1_default_active_minus1) + 1 : 0};
    h->num_ref_idx_active_override_flag = intra ? 0 : P::ReadBit(r);
    if (h->num_ref_idx_active_override_flag) {
        active[0] = uint64_t(P::ReadUe(r)) + 1;
        if (b) active[1] = uint64_t(P::ReadUe(r)) + 1;
    }
    const uint64_t max_active = h->start.field_pic_flag ? policy.max_ref_idx_active_field : policy.max_ref_idx_active_frame;
    if (int32_t res = Check(r, active[0] > max_active || active[1] > max_active, policy, h, kRefusedRefIdxActive,
                            policy.ref_idx_result))
        return res;
    h->num_ref_idx_active[0] = uint32_t(active[0]);
    h->num_ref_idx_active[1] = uint32_t(active[1]);

    // Both lists are cleared first, because a P slice reads one and an intra slice none.
    h->modification[0].ref_pic_list_modification_flag = h->modification[1].ref_pic_list_modification_flag = 0;
    h->modification[0].count = h->modification[1].count = 0;
    for (int l = 0; l < (intra ? 0 : b ? 2
                                       : 1);
         ++l)
        if (int32_t res = ReadModification(r, policy, h, &h->modification[l])) return res;

    const bool p_like = kind == kSliceTypeP || kind == kSliceTypeSP;
    // The table is sent only for explicit weighting: for B slices that is weighted_bipred_idc 1,
    // while 2 derives the weights from picture order counts. Without a table h->weights keeps its
    // earlier contents, so test this flag before using them.
    h->pred_weight_table_present = (sets.weighted_pred_flag && p_like) || (sets.weighted_bipred_idc == 1 && b);
    if (h->pred_weight_table_present)
        if (int32_t res = ReadPredWeightTable(r, sets, policy, h)) return res;

    if (int32_t res = ReadDecRefPicMarking(r, policy, h)) return res;
    // A policy that asks for nothing past the marking stops here; fields from cabac_init_idc on
    // keep their earlier contents.
    if (policy.through_marking) return P::Overrun(r) ? Refuse(h, kRefusedCut, policy.cut_result) : 0;

    h->cabac_init_idc = sets.entropy_coding_mode_flag && !intra ? P::ReadUe(r) : 0;
    if (int32_t res = Check(r, h->cabac_init_idc > 2, policy, h, kRefusedCabacInitIdc, policy.cabac_init_idc_result))
        return res;

    h->slice_qp_delta = P::ReadSe(r);
    // pic_init_qp_minus26 of -2 and a delta of 4 give 28. The 64-bit sum keeps extreme deltas from
    // overflowing before the range check.
    const int64_t qp = 26 + int64_t(sets.pic_init_qp_minus26) + h->slice_qp_delta;
    h->slice_qp = int32_t(qp);
    if (int32_t res = Check(r, !InRange(qp, 0, 51), policy, h, kRefusedQp, policy.qp_result)) return res;
    h->sp_for_switch_flag = kind == kSliceTypeSP ? P::ReadBit(r) : 0;
    h->slice_qs_delta = 0;
    if (kind == kSliceTypeSP || kind == kSliceTypeSI) {
        h->slice_qs_delta = P::ReadSe(r);
        const int64_t qs = 26 + int64_t(sets.pic_init_qs_minus26) + h->slice_qs_delta;
        if (int32_t res = Check(r, !InRange(qs, 0, 51), policy, h, kRefusedQp, policy.qp_result)) return res;
    }

    // Without the control flag the filter runs with zero offsets; idc 1 turns it off and so
    // carries no offsets.
    h->disable_deblocking_filter_idc = 0;
    h->slice_alpha_c0_offset_div2 = h->slice_beta_offset_div2 = 0;
    if (sets.deblocking_filter_control_present_flag) {
        h->disable_deblocking_filter_idc = P::ReadUe(r);
        if (h->disable_deblocking_filter_idc != 1) {
            h->slice_alpha_c0_offset_div2 = P::ReadSe(r);
            h->slice_beta_offset_div2 = P::ReadSe(r);
            const bool bad = !InRange(h->slice_alpha_c0_offset_div2, -6, 6) || !InRange(h->slice_beta_offset_div2, -6, 6);
            if (int32_t res = Check(r, bad, policy, h, kRefusedFilterOffset, policy.filter_offset_result)) return res;
        }
    }

    h->slice_group_change_cycle_present = sets.slice_group_change_cycle_bits != 0;
    h->slice_group_change_cycle = 0;
    if (h->slice_group_change_cycle_present)
        h->slice_group_change_cycle = P::ReadBitsLong(sets.slice_group_change_cycle_bits, r);
    // Catches a cut that left in-range values, which Check does not report.
    return P::Overrun(r) ? Refuse(h, kRefusedCut, policy.cut_result) : 0;
}

int32_t ReadSliceHeader(StreamReader* r, const SpsRecord* sps_table, const PpsRecord* pps_table,
                        const SliceHeaderPolicy& policy, SliceHeaderSyntax* h) {
    h->refusal = kSliceHeaderAccepted;
    // The caller sets idr and nal_ref_idc before the call; the rest of start is wiped.
    const uint8_t idr = h->start.idr, nal_ref_idc = h->start.nal_ref_idc;
    h->start = SliceStartKeys{};
    h->start.idr = idr;
    h->start.nal_ref_idc = nal_ref_idc;
    if (!ReadSliceHeaderIds(r, &h->start)) return Refuse(h, kRefusedCut, policy.cut_result);
    if (h->start.slice_type > 9) return Refuse(h, kRefusedSliceType, policy.slice_type_result);
    // The id is bounded before it indexes pps_table, as the SPS id is before it indexes sps_table.
    if (h->start.pic_parameter_set_id >= kMaxPpsCount) return Refuse(h, kRefusedParameterSets, policy.parameter_set_result);
    const PpsRecord& pps = pps_table[h->start.pic_parameter_set_id];
    if (!pps.valid || pps.seq_parameter_set_id >= kMaxSpsCount)
        return Refuse(h, kRefusedParameterSets, policy.parameter_set_result);
    const SpsRecord& sps = sps_table[pps.seq_parameter_set_id];
    if (!sps.valid) return Refuse(h, kRefusedParameterSets, policy.parameter_set_result);
    const SliceHeaderSets sets = SliceHeaderSetsOf(sps, pps);
    // These fields need the parameter sets to be parsed, so they come after the look-up.
    if (!ReadSliceStartFields(r, sets.sps, sets.pps, &h->start) || !ReadRedundantPicCnt(r, sets, h))
        return Refuse(h, kRefusedCut, policy.cut_result);
    return ReadSliceHeaderRest(r, sets, policy, h);
}
