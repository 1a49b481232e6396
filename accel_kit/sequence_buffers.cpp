/*
 * Copies parameter-set values field by field into DXVA picture parameters and matrices, and back
 * from them into SPS and PPS records. The two directions mirror each other: a conversion changed
 * in one has to be undone in the other, as with the frame height and the order of the weight
 * lists. Both take list positions from one shared permutation, used to gather when filling and to
 * scatter when rebuilding. No state is kept between calls, but the caller has to use the same
 * matrix order both ways.
 */
#include "accel_kit/sequence_buffers.h"

#include <cstring>

#include "h264/scaling_matrices.h"
#include "h264/scaling_tables.h"

namespace {

// Entry j of a sent list holds the coefficient at this column-major position.
template <size_t N>
uint8_t SentPosition(MatrixOrder order, size_t j) {
    // The list length N picks the table, so 16 means a 4x4 list and 64 an 8x8 list; j has to stay
    // below N.
    if (order == MatrixOrder::kZigZag)
        return N == 16 ? kZigzag4x4ColumnMajor[j] : kZigzag8x8ColumnMajor[j];
    // This is a transpose. For an 8x8 list, j = 10 is row 1, column 2, and gives 2 * 8 + 1 = 17;
    // for a 4x4 list, j = 6 gives 2 * 4 + 1 = 9.
    const size_t side = N == 16 ? 4 : 8;
    return uint8_t((j % side) * side + j / side);  // raster 8y + x -> 8x + y
}

}  // namespace

// Writes just the fields below. The bit depths, the MBAFF flag and the values of the single
// picture are not set here and remain the caller's task.
void FillSequenceBuffers(const SpsRecord& sps, const PpsRecord& pps, MatrixOrder order,
                         DXVA_PicParams_H264* pp, DXVA_Qmatrix_H264* qm) {
    pp->wFrameWidthInMbsMinus1 = uint16_t(sps.pic_width_in_mbs_minus1);
    // Map units are macroblock pairs when frame_mbs_only_flag is 0, so the count is doubled to get
    // frame rows: 33 gives 34 * 2 - 1 = 67, that is 68 rows.
    pp->wFrameHeightInMbsMinus1 =
        uint16_t((sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag) - 1);
    pp->num_ref_frames = uint8_t(sps.num_ref_frames);
    // Always 1, which is 4:2:0, whatever chroma format the SPS record holds.
    SetBits(pp->wBitFields, PicParamsBits::chroma_format_idc, 1);
    SetBits(pp->wBitFields, PicParamsBits::constrained_intra_pred_flag, pps.constrained_intra_pred_flag);
    SetBits(pp->wBitFields, PicParamsBits::weighted_pred_flag, pps.weighted_pred_flag);
    SetBits(pp->wBitFields, PicParamsBits::weighted_bipred_idc, pps.weighted_bipred_idc);
    SetBits(pp->wBitFields, PicParamsBits::MbsConsecutiveFlag, 1);
    SetBits(pp->wBitFields, PicParamsBits::frame_mbs_only_flag, sps.frame_mbs_only_flag);
    SetBits(pp->wBitFields, PicParamsBits::transform_8x8_mode_flag, pps.transform_8x8_mode_flag);
    SetBits(pp->wBitFields, PicParamsBits::MinLumaBipredSize8x8Flag, 1);
    pp->chroma_qp_index_offset = int8_t(pps.chroma_qp_index_offset);
    pp->second_chroma_qp_index_offset = int8_t(pps.second_chroma_qp_index_offset);
    // Tells the accelerator that the fields after this one in the structure are filled in too.
    pp->ContinuationFlag = 1;
    pp->pic_init_qs_minus26 = int8_t(pps.pic_init_qs_minus26);
    pp->pic_init_qp_minus26 = int8_t(pps.pic_init_qp_minus26);
    // These are the PPS defaults; a slice header may override them for its own slice.
    pp->num_ref_idx_l0_active_minus1 = uint8_t(pps.num_ref_idx_l0_default_active_minus1);
    pp->num_ref_idx_l1_active_minus1 = uint8_t(pps.num_ref_idx_l1_default_active_minus1);
    pp->log2_max_frame_num_minus4 = uint8_t(sps.log2_max_frame_num_minus4);
    pp->pic_order_cnt_type = uint8_t(sps.pic_order_cnt_type);
    pp->log2_max_pic_order_cnt_lsb_minus4 = uint8_t(sps.log2_max_pic_order_cnt_lsb_minus4);
    pp->delta_pic_order_always_zero_flag = uint8_t(sps.delta_pic_order_always_zero_flag);
    pp->direct_8x8_inference_flag = uint8_t(sps.direct_8x8_inference_flag);
    pp->entropy_coding_mode_flag = uint8_t(pps.entropy_coding_mode_flag);
    pp->pic_order_present_flag = uint8_t(pps.bottom_field_pic_order_in_frame_present_flag);
    pp->num_slice_groups_minus1 = uint8_t(pps.num_slice_groups_minus1);
    pp->slice_group_map_type = uint8_t(pps.slice_group_map_type);
    pp->deblocking_filter_control_present_flag = uint8_t(pps.deblocking_filter_control_present_flag);
    pp->redundant_pic_cnt_present_flag = uint8_t(pps.redundant_pic_cnt_present_flag);
    pp->slice_group_change_rate_minus1 = uint16_t(pps.slice_group_change_rate_minus1);

    // Entries 0 to 5 point to the 4x4 lists and 6 and 7 to the 8x8 lists, all in column-major
    // order.
    const uint8_t* w[8];
    ChooseScalingLists(&sps, &pps,
                       sps.seq_scaling_matrix_present_flag || pps.pic_scaling_matrix_present_flag, w);
    // Gathers: j runs in sent order and the permutation finds the weight to read.
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = 0; j < 16; ++j) qm->bScalingLists4x4[i][j] = w[i][SentPosition<16>(order, j)];
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 64; ++j) qm->bScalingLists8x8[i][j] = w[6 + i][SentPosition<64>(order, j)];
}

void RebuildParameterSets(const DXVA_PicParams_H264& pp, const DXVA_Qmatrix_H264* qm, MatrixOrder order,
                          SpsRecord* sps, PpsRecord* pps) {
    // One bit, so the divisor used for the height below is 1 or 2 and never 0.
    const unsigned frame_mbs_only = GetBits(pp.wBitFields, PicParamsBits::frame_mbs_only_flag);
    sps->valid = 1;
    sps->chroma_format_idc = GetBits(pp.wBitFields, PicParamsBits::chroma_format_idc);
    // FillSequenceBuffers does not write the bit depths, so a round trip returns what the caller
    // had put in pp.
    sps->bit_depth_luma_minus8 = pp.bit_depth_luma_minus8;
    sps->bit_depth_chroma_minus8 = pp.bit_depth_chroma_minus8;
    sps->log2_max_frame_num_minus4 = pp.log2_max_frame_num_minus4;
    sps->pic_order_cnt_type = pp.pic_order_cnt_type;
    sps->log2_max_pic_order_cnt_lsb_minus4 = pp.log2_max_pic_order_cnt_lsb_minus4;
    sps->delta_pic_order_always_zero_flag = pp.delta_pic_order_always_zero_flag;
    sps->num_ref_frames = pp.num_ref_frames;
    sps->pic_width_in_mbs_minus1 = pp.wFrameWidthInMbsMinus1;
    // Undoes the doubling: 67 with frame_mbs_only 0 gives 68 / 2 - 1 = 33, and with frame_mbs_only
    // 1 it stays 67.
    sps->pic_height_in_map_units_minus1 = (pp.wFrameHeightInMbsMinus1 + 1u) / (2 - frame_mbs_only) - 1;
    sps->frame_mbs_only_flag = frame_mbs_only;
    sps->mb_adaptive_frame_field_flag = GetBits(pp.wBitFields, PicParamsBits::MbaffFrameFlag);
    sps->direct_8x8_inference_flag = pp.direct_8x8_inference_flag;
    // The buffers carry no sample aspect ratio, so square samples are assumed instead of leaving
    // 0.
    sps->sar_width = sps->sar_height = 1;
    // Without matrices the present flags stay 0 from the zeroed record, and order has no effect.
    if (qm) {
        sps->seq_scaling_matrix_present_flag = 1;
        // With each list marked present, no fall-back rule can replace a sent list.
        for (uint32_t& f : sps->seq_scaling_list_present_flag) f = 1;
        // Scatters: the permutation now gives the place to write, the inverse of the gathering in
        // FillSequenceBuffers.
        for (size_t i = 0; i < 6; ++i)
            for (size_t j = 0; j < 16; ++j) sps->scaling_list_4x4[i][SentPosition<16>(order, j)] = qm->bScalingLists4x4[i][j];
        for (size_t i = 0; i < 2; ++i)
            for (size_t j = 0; j < 64; ++j) sps->scaling_list_8x8[i][SentPosition<64>(order, j)] = qm->bScalingLists8x8[i][j];
    }

    pps->valid = 1;
    pps->entropy_coding_mode_flag = pp.entropy_coding_mode_flag;
    pps->transform_8x8_mode_flag = GetBits(pp.wBitFields, PicParamsBits::transform_8x8_mode_flag);
    pps->bottom_field_pic_order_in_frame_present_flag = pp.pic_order_present_flag;
    pps->num_slice_groups_minus1 = pp.num_slice_groups_minus1;
    pps->slice_group_map_type = pp.slice_group_map_type;
    pps->slice_group_change_rate_minus1 = pp.slice_group_change_rate_minus1;
    pps->num_ref_idx_l0_default_active_minus1 = pp.num_ref_idx_l0_active_minus1;
    pps->num_ref_idx_l1_default_active_minus1 = pp.num_ref_idx_l1_active_minus1;
    pps->weighted_pred_flag = GetBits(pp.wBitFields, PicParamsBits::weighted_pred_flag);
    pps->weighted_bipred_idc = GetBits(pp.wBitFields, PicParamsBits::weighted_bipred_idc);
    pps->pic_init_qp_minus26 = pp.pic_init_qp_minus26;
    pps->pic_init_qs_minus26 = pp.pic_init_qs_minus26;
    pps->chroma_qp_index_offset = pp.chroma_qp_index_offset;
    pps->second_chroma_qp_index_offset = pp.second_chroma_qp_index_offset;
    pps->deblocking_filter_control_present_flag = pp.deblocking_filter_control_present_flag;
    pps->constrained_intra_pred_flag = GetBits(pp.wBitFields, PicParamsBits::constrained_intra_pred_flag);
    pps->redundant_pic_cnt_present_flag = pp.redundant_pic_cnt_present_flag;
}
