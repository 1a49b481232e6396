/*
 * Parses a picture parameter set into a PpsRecord: DecodePpsUnit sets up a bit reader over the
 * unit and DecodePPS reads the syntax elements in stream order. The record should come in freshly
 * zeroed, because fields the stream omits are not all written and slice_group_id is replaced
 * without being freed. valid is set after the last read has succeeded, so a failure leaves a
 * partly filled record that may already own an array, which DeletePpsRecord frees. For map type 6
 * the referenced SPS must be decoded first, as the size is checked against it.
 */
#include "h264/pps.h"

#include "common/aligned_memory.h"
#include "common/nal_reader.h"
#include "h264/scaling_list.h"

namespace {

using EG = ExpGolomb_Parser;

// Slice-group geometry is bounded by the largest picture accepted (map units).
constexpr uint32_t kMaxMapUnits = kMaxPicWidthInMbs * kMaxFrameHeightInMbs;
constexpr uint32_t kMaxRefIdxDefaultMinus1 = 31;
constexpr int32_t kChromaQpOffsetLimit = 56;

// More than the stop bit remains: not every byte is in the cache yet, or the cache is
// not exactly the stop bit followed by zeros.
bool MoreDataInPps(const StreamReader* r) {
    // A cache of 0x80000000 is the lone stop bit; 0xC0000000 would be one more 1 bit ahead of it,
    // so the optional tail is present.
    return uintptr_t(r->next) < uintptr_t(r->start) + r->length || r->cache != 0x80000000u;
}

// An offset out of range becomes 0, not the nearest limit: 56 stays, 57 gives 0.
int32_t ClampChromaOffset(int32_t v) {
    return (v < -kChromaQpOffsetLimit || v > kChromaQpOffsetLimit) ? 0 : v;
}

}  // namespace

int DecodePPS(StreamReader* r, PpsRecord* pps, const SpsRecord* sps_table, uint32_t mvc_mode) {
    uint32_t pps_id = EG::ReadUe(r);
    if (pps_id >= kMaxPpsCount) return -1;
    pps->pic_parameter_set_id = pps_id;
    uint32_t sps_id = EG::ReadUe(r);
    if (sps_id >= kMaxSpsCount) return -1;
    // The id is range-checked before two-view mode replaces it by 0, so the index into sps_table
    // below stays under kMaxSpsCount.
    pps->seq_parameter_set_id = mvc_mode ? 0 : sps_id;
    pps->entropy_coding_mode_flag = EG::ReadBit(r);
    pps->bottom_field_pic_order_in_frame_present_flag = EG::ReadBit(r);
    uint32_t groups_minus1 = EG::ReadUe(r);
    if (groups_minus1 >= kMaxSliceGroups) {
        pps->num_slice_groups_minus1 = 0;
        return -1;
    }
    pps->num_slice_groups_minus1 = groups_minus1;

    if (groups_minus1 > 0) {
        pps->slice_group_map_type = EG::ReadUe(r);
        switch (pps->slice_group_map_type) {
        case 0:
            for (uint32_t g = 0; g <= groups_minus1; ++g) {
                pps->run_length_minus1[g] = EG::ReadUe(r);
                if (pps->run_length_minus1[g] >= kMaxMapUnits) return -1;
            }
            break;
        case 1:
            break;
        case 2:
            for (uint32_t g = 0; g < groups_minus1; ++g) {
                pps->top_left[g] = EG::ReadUe(r);
                pps->bottom_right[g] = EG::ReadUe(r);
                if (pps->top_left[g] >= kMaxMapUnits || pps->bottom_right[g] >= kMaxMapUnits)
                    return -1;
            }
            break;
        case 3:
        case 4:
        case 5:
            pps->slice_group_change_direction_flag = EG::ReadBit(r);
            pps->slice_group_change_rate_minus1 = EG::ReadUe(r);
            if (pps->slice_group_change_rate_minus1 >= kMaxMapUnits) return -1;
            break;
        case 6: {
            uint32_t size_minus1 = EG::ReadUe(r);
            pps->pic_size_in_map_units_minus1 = size_minus1;
            // Without a table, or with an SPS record still all zero, one map unit is allowed. An
            // SPS of 20 x 15 map units allows 300, so size_minus1 299 passes and 300 fails; the
            // 64-bit sum keeps 0xFFFFFFFF from wrapping to 0.
            uint64_t allowed = 1;
            if (sps_table) {
                const SpsRecord& s = sps_table[pps->seq_parameter_set_id];
                allowed = (uint64_t(s.pic_width_in_mbs_minus1) + 1) *
                          (uint64_t(s.pic_height_in_map_units_minus1) + 1);
            }
            if (uint64_t(size_minus1) + 1 > allowed || size_minus1 >= kMaxMapUnits) return -1;
            uint32_t n = size_minus1 + 1;
            pps->slice_group_id = AlignedAlloc(n);
            if (!pps->slice_group_id) return -1;
            // Bits per group number, the base-2 logarithm of the group count rounded up: 1 for 2
            // groups, 2 for 3 or 4, 3 for 5 to 8.
            uint32_t bits = groups_minus1 + 1 > 4 ? 3 : groups_minus1 + 1 > 2 ? 2
                                                                              : 1;
            for (uint32_t i = 0; i < n; ++i) {
                pps->slice_group_id[i] = uint8_t(EG::ReadBits(bits, r));
                if (EG::Overrun(r)) return -1;  // a damaged size must not walk far
            }
            break;
        }
        default:
            return -1;
        }
    }

    pps->num_ref_idx_l0_default_active_minus1 = EG::ReadUe(r);
    pps->num_ref_idx_l1_default_active_minus1 = EG::ReadUe(r);
    if (pps->num_ref_idx_l0_default_active_minus1 > kMaxRefIdxDefaultMinus1 ||
        pps->num_ref_idx_l1_default_active_minus1 > kMaxRefIdxDefaultMinus1)
        return -1;
    pps->weighted_pred_flag = EG::ReadBit(r);
    pps->weighted_bipred_idc = EG::ReadBits(2, r);
    pps->pic_init_qp_minus26 = EG::ReadSe(r);
    pps->pic_init_qs_minus26 = EG::ReadSe(r);
    pps->chroma_qp_index_offset = EG::ReadSe(r);
    pps->deblocking_filter_control_present_flag = EG::ReadBit(r);
    pps->constrained_intra_pred_flag = EG::ReadBit(r);
    pps->redundant_pic_cnt_present_flag = EG::ReadBit(r);
    pps->second_chroma_qp_index_offset = pps->chroma_qp_index_offset;

    if (MoreDataInPps(r)) {
        pps->transform_8x8_mode_flag = EG::ReadBit(r);
        pps->pic_scaling_matrix_present_flag = EG::ReadBit(r);
        // There are six 4x4 lists, plus two 8x8 lists when the 8x8 transform is on, so
        // transform_8x8_mode_flag must be read before them.
        if (pps->pic_scaling_matrix_present_flag)
            ReadScalingLists(r, 6 + 2 * pps->transform_8x8_mode_flag,
                             pps->pic_scaling_list_present_flag, pps->scaling_list_4x4,
                             pps->scaling_list_8x8, pps->use_default_scaling_matrix_flag);
        pps->second_chroma_qp_index_offset = EG::ReadSe(r);
    }
    // Apart from the map type 6 loop, reads past the end are not caught one by one, so this check
    // must come before valid is set.
    if (EG::Overrun(r)) return -1;

    pps->valid = 1;
    pps->chroma_qp_index_offset = ClampChromaOffset(pps->chroma_qp_index_offset);
    pps->second_chroma_qp_index_offset = ClampChromaOffset(pps->second_chroma_qp_index_offset);
    return 0;
}

int DecodePpsUnit(const uint8_t* unit, uint32_t payload_length, PpsRecord* pps,
                  const SpsRecord* sps_table, uint32_t mvc_mode) {
    StreamReader r;
    if (!InitRbspReader(unit, payload_length, &r)) return -1;
    return DecodePPS(&r, pps, sps_table, mvc_mode);
}
