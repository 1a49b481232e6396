/*
 * Translates the decoder's parameter sets, picture state and surface records into the VDPAU
 * picture record that a host accelerator receives. The record is cleared, the scalar fields and
 * optional scaling lists are copied, and the references are then compacted and written as sixteen
 * entries. Nothing is kept between calls. Reference marks are read from the live surface records,
 * so they must be the ones in force for this picture.
 */
#include "dxva/host_accel_picture.h"

#include <algorithm>
#include <cstring>

#include "dxva/surface_record.h"

void FillHostAccelPicture(const HostPictureInput& in, VdpPictureInfoH264* out) {
    // Without a qmatrix this clear is what the host sees: both sets of scaling lists stay zero.
    std::memset(out, 0, sizeof(*out));
    const PicParamsInput& p = in.picture;
    const SpsRecord& sps = *p.sps;
    const PpsRecord& pps = *p.pps;
    out->slice_count = in.slice_count;
    out->field_order_cnt[0] = p.current_poc[0];
    out->field_order_cnt[1] = p.current_poc[1];
    out->is_reference = p.reference;
    out->frame_num = uint16_t(p.frame_num);
    // structure is 0 for a frame, 1 for a top and 2 for a bottom field, so 2 sets both flags.
    out->field_pic_flag = p.structure != 0;
    out->bottom_field_flag = p.structure == 2;
    out->num_ref_frames = uint8_t(sps.num_ref_frames);
    out->mb_adaptive_frame_field_flag = uint8_t(p.mbaff);
    out->constrained_intra_pred_flag = uint8_t(pps.constrained_intra_pred_flag);
    out->weighted_pred_flag = uint8_t(pps.weighted_pred_flag);
    out->weighted_bipred_idc = uint8_t(pps.weighted_bipred_idc);
    out->frame_mbs_only_flag = uint8_t(sps.frame_mbs_only_flag);
    out->transform_8x8_mode_flag = uint8_t(pps.transform_8x8_mode_flag);
    out->chroma_qp_index_offset = int8_t(pps.chroma_qp_index_offset);
    out->second_chroma_qp_index_offset = int8_t(pps.second_chroma_qp_index_offset);
    out->pic_init_qp_minus26 = int8_t(pps.pic_init_qp_minus26);
    // These are the PPS defaults, not a slice's override.
    out->num_ref_idx_l0_active_minus1 = p.intra_only ? 0 : uint8_t(pps.num_ref_idx_l0_default_active_minus1);
    out->num_ref_idx_l1_active_minus1 = p.intra_only ? 0 : uint8_t(pps.num_ref_idx_l1_default_active_minus1);
    out->log2_max_frame_num_minus4 = uint8_t(sps.log2_max_frame_num_minus4);
    out->pic_order_cnt_type = uint8_t(sps.pic_order_cnt_type);
    out->log2_max_pic_order_cnt_lsb_minus4 = uint8_t(sps.log2_max_pic_order_cnt_lsb_minus4);
    out->delta_pic_order_always_zero_flag = uint8_t(sps.delta_pic_order_always_zero_flag);
    out->direct_8x8_inference_flag = uint8_t(sps.direct_8x8_inference_flag);
    out->entropy_coding_mode_flag = uint8_t(pps.entropy_coding_mode_flag);
    out->pic_order_present_flag = uint8_t(pps.bottom_field_pic_order_in_frame_present_flag);
    out->deblocking_filter_control_present_flag = uint8_t(pps.deblocking_filter_control_present_flag);
    out->redundant_pic_cnt_present_flag = uint8_t(pps.redundant_pic_cnt_present_flag);
    if (in.qmatrix) {
        std::memcpy(out->scaling_lists_4x4, in.qmatrix->bScalingLists4x4, sizeof(out->scaling_lists_4x4));
        std::memcpy(out->scaling_lists_8x8, in.qmatrix->bScalingLists8x8, sizeof(out->scaling_lists_8x8));
    }
    // Frames inferred for a gap in frame_num have no surface: the description leaves them out.
    const SurfaceRecord* refs[kMaxCollectedRefs];
    uint32_t count = 0;
    // Kept references close up: A, a gap frame, B become entries 0 and 1.
    for (uint32_t k = 0; k < std::min(p.ref_count, kMaxCollectedRefs); ++k)
        if (p.refs[k]->surface_index != kNoSurface) refs[count++] = p.refs[k];
    // All sixteen entries are written; references beyond the sixteenth are dropped.
    for (uint32_t j = 0; j < 16; ++j) {
        VdpReferenceFrameH264& e = out->referenceFrames[j];
        if (j >= count) {
            // Zero could pass for a real handle, so an unused entry needs VDPAU's all-ones invalid
            // handle.
            e.surface = 0xFFFFFFFFu;
            e.field_order_cnt[0] = e.field_order_cnt[1] = -1;
            e.frame_idx = 0xFFFF;
            continue;
        }
        const SurfaceRecord& r = *refs[j];
        const bool long_term = IsLongTermRecord(r);
        // With no handle table, or an index outside it, the entry keeps its marks and order counts
        // but names no surface.
        e.surface = in.surface_handles && r.surface_index < in.handle_count ? in.surface_handles[r.surface_index]
                                                                            : 0xFFFFFFFFu;
        e.is_long_term = long_term;
        // Short-term and long-term marks count alike for each parity; a frame with only its bottom
        // field still marked gives 0 here and 1 below.
        e.top_is_reference = (r.flags & (kSurfShortTop | kSurfLongTop)) != 0;
        e.bottom_is_reference = (r.flags & (kSurfShortBottom | kSurfLongBottom)) != 0;
        e.field_order_cnt[0] = r.POC[1];
        e.field_order_cnt[1] = r.POC[2];
        e.frame_idx = uint16_t(long_term ? r.LongTermFrameIdx[0] : r.FrameNum[0]);
    }
}
