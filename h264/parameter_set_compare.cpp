/*
 * Decides whether a parameter set that arrives again differs from the stored one, and reports
 * scaling-list changes apart from the other fields. CompareSps and ComparePps turn away null or
 * invalid records, hand the plain fields to SpsFieldsEqual or PpsFieldsEqual, and look at the
 * lists through ListsEqual. Elements that belong to one type or flag are compared when that type
 * or flag is in force, so leftover values in unused fields cause no false change. A return of 1
 * can come with *lists_equal 0, so a caller needs both answers.
 */
#include "h264/parameter_set_compare.h"

#include <cstring>

namespace {

// The eight present flags and every present list (16 or 64 bytes) of two records.
template <typename Rec>
bool ListsEqual(const uint32_t (&pa)[8], const uint32_t (&pb)[8], const Rec* a, const Rec* b) {
    // Index i stands for 4x4 list i up to 5 and for 8x8 list i - 6 above that, so flag 7 selects
    // scaling_list_8x8[1]. The flags are matched first; after that pa[i] speaks for both records,
    // and an absent list is skipped whatever its bytes hold.
    for (int i = 0; i < 8; ++i) {
        if (pa[i] != pb[i]) return false;
        if (!pa[i]) continue;
        if (i < 6) {
            if (std::memcmp(a->scaling_list_4x4[i], b->scaling_list_4x4[i], 16) != 0) return false;
        } else if (std::memcmp(a->scaling_list_8x8[i - 6], b->scaling_list_8x8[i - 6], 64) != 0) {
            return false;
        }
    }
    return true;
}

// A conditional field is tested after the field that governs it was found equal, so reading the
// condition from a is enough for both records. Keep that order when adding fields.
bool SpsFieldsEqual(const SpsRecord* a, const SpsRecord* b) {
    if (a->constraint_set0_flag != b->constraint_set0_flag ||
        a->constraint_set1_flag != b->constraint_set1_flag ||
        a->constraint_set2_flag != b->constraint_set2_flag || a->level_idc != b->level_idc ||
        a->log2_max_frame_num_minus4 != b->log2_max_frame_num_minus4 ||
        a->pic_order_cnt_type != b->pic_order_cnt_type)
        return false;
    if (a->pic_order_cnt_type == 0 &&
        a->log2_max_pic_order_cnt_lsb_minus4 != b->log2_max_pic_order_cnt_lsb_minus4)
        return false;
    if (a->pic_order_cnt_type == 1) {
        if (a->delta_pic_order_always_zero_flag != b->delta_pic_order_always_zero_flag ||
            a->offset_for_non_ref_pic != b->offset_for_non_ref_pic ||
            a->offset_for_top_to_bottom_field != b->offset_for_top_to_bottom_field ||
            a->num_ref_frames_in_pic_order_cnt_cycle != b->num_ref_frames_in_pic_order_cnt_cycle)
            return false;
        uint32_t n = a->num_ref_frames_in_pic_order_cnt_cycle;
        // Limits the count to the 256 entries of offset_for_ref_frame, so that a larger value
        // cannot lead the loop past the array.
        if (n > 256) n = 256;
        for (uint32_t i = 0; i < n; ++i)
            if (a->offset_for_ref_frame[i] != b->offset_for_ref_frame[i]) return false;
    }
    if (a->num_ref_frames != b->num_ref_frames ||
        a->gaps_in_frame_num_value_allowed_flag != b->gaps_in_frame_num_value_allowed_flag ||
        a->pic_width_in_mbs_minus1 != b->pic_width_in_mbs_minus1 ||
        a->pic_height_in_map_units_minus1 != b->pic_height_in_map_units_minus1 ||
        a->frame_mbs_only_flag != b->frame_mbs_only_flag)
        return false;
    if (!a->frame_mbs_only_flag && a->mb_adaptive_frame_field_flag != b->mb_adaptive_frame_field_flag)
        return false;
    if (a->direct_8x8_inference_flag != b->direct_8x8_inference_flag ||
        a->frame_cropping_flag != b->frame_cropping_flag)
        return false;
    // Monochrome and 4:2:0 slices are read differently: a change is a new sequence.
    if (a->chroma_format_idc != b->chroma_format_idc) return false;
    if (a->frame_cropping_flag &&
        (a->frame_crop_left_offset != b->frame_crop_left_offset ||
         a->frame_crop_right_offset != b->frame_crop_right_offset ||
         a->frame_crop_top_offset != b->frame_crop_top_offset ||
         a->frame_crop_bottom_offset != b->frame_crop_bottom_offset))
        return false;
    return a->vui_parameters_present_flag == b->vui_parameters_present_flag;
}

bool PpsFieldsEqual(const PpsRecord* a, const PpsRecord* b) {
    if (a->pic_parameter_set_id != b->pic_parameter_set_id ||
        a->seq_parameter_set_id != b->seq_parameter_set_id ||
        a->entropy_coding_mode_flag != b->entropy_coding_mode_flag ||
        a->bottom_field_pic_order_in_frame_present_flag !=
            b->bottom_field_pic_order_in_frame_present_flag ||
        a->num_slice_groups_minus1 != b->num_slice_groups_minus1)
        return false;
    // A stored value of 0xFFFFFFFF wraps groups to 0. The range test then skips the slice-group
    // part, as it does for one group or more than 8, which keeps the indexes inside the 8-entry
    // arrays.
    const uint32_t groups = a->num_slice_groups_minus1 + 1;
    if (groups > 1 && groups <= 8) {
        if (a->slice_group_map_type != b->slice_group_map_type) return false;
        switch (a->slice_group_map_type) {
        case 0:
            for (uint32_t g = 0; g < groups; ++g)
                if (a->run_length_minus1[g] != b->run_length_minus1[g]) return false;
            break;
        case 2:
            // The last group has no rectangle of its own, as it takes the map units left over:
            // with 3 groups, entries 0 and 1 are compared.
            for (uint32_t g = 0; g + 1 < groups; ++g)
                if (a->top_left[g] != b->top_left[g] || a->bottom_right[g] != b->bottom_right[g])
                    return false;
            break;
        case 3:
        case 4:
        case 5:
            if (a->slice_group_change_direction_flag != b->slice_group_change_direction_flag ||
                a->slice_group_change_rate_minus1 != b->slice_group_change_rate_minus1)
                return false;
            break;
        case 6:
            if (a->pic_size_in_map_units_minus1 != b->pic_size_in_map_units_minus1) return false;
            // Equal pointers, both null included, need no look at the bytes; a single null pointer
            // counts as a difference.
            if (a->slice_group_id != b->slice_group_id) {
                if (!a->slice_group_id || !b->slice_group_id) return false;
                // The sizes were found equal above, so one length serves both arrays.
                if (std::memcmp(a->slice_group_id, b->slice_group_id,
                                size_t(a->pic_size_in_map_units_minus1) + 1) != 0)
                    return false;
            }
            break;
        default:
            break;
        }
    }
    // transform_8x8_mode_flag is compared too: a re-sent PPS that only switches the 8x8
    // transform must take effect (and have its 8x8 tables built).
    return a->weighted_pred_flag == b->weighted_pred_flag &&
           a->weighted_bipred_idc == b->weighted_bipred_idc &&
           a->chroma_qp_index_offset == b->chroma_qp_index_offset &&
           a->deblocking_filter_control_present_flag == b->deblocking_filter_control_present_flag &&
           a->constrained_intra_pred_flag == b->constrained_intra_pred_flag &&
           a->redundant_pic_cnt_present_flag == b->redundant_pic_cnt_present_flag &&
           a->transform_8x8_mode_flag == b->transform_8x8_mode_flag;
}

}  // namespace

int CompareSps(const SpsRecord* fresh, const SpsRecord* stored, int* lists_equal) {
    int dummy;
    // A caller with no interest in the lists may pass null; the answer then goes to the local.
    if (!lists_equal) lists_equal = &dummy;
    *lists_equal = 1;
    if (!fresh || !stored || !fresh->valid || !stored->valid) return 0;
    // Differing fields end the comparison with *lists_equal still 1, so a 0 there tells that the
    // fields agreed and the lists did not.
    if (!SpsFieldsEqual(fresh, stored)) return 0;
    // A sequence that drops its matrices changes the lists as much as one that adds them.
    if (fresh->seq_scaling_matrix_present_flag != stored->seq_scaling_matrix_present_flag)
        *lists_equal = 0;
    else if (fresh->seq_scaling_matrix_present_flag &&
             !ListsEqual(fresh->seq_scaling_list_present_flag, stored->seq_scaling_list_present_flag,
                         fresh, stored))
        *lists_equal = 0;
    return 1;
}

int ComparePps(const PpsRecord* fresh, const PpsRecord* stored, int* lists_equal) {
    int dummy;
    if (!lists_equal) lists_equal = &dummy;
    *lists_equal = 1;
    if (!fresh || !stored || !fresh->valid || !stored->valid) return 0;
    // The matrix flag is tested before the fields here, so unlike in CompareSps a return of 0 can
    // come with *lists_equal 0.
    if (fresh->pic_scaling_matrix_present_flag != stored->pic_scaling_matrix_present_flag)
        *lists_equal = 0;
    if (!PpsFieldsEqual(fresh, stored)) return 0;
    if (fresh->pic_scaling_matrix_present_flag &&
        !ListsEqual(fresh->pic_scaling_list_present_flag, stored->pic_scaling_list_present_flag,
                    fresh, stored))
        *lists_equal = 0;
    return 1;
}
