/*
 * Turns one picture's parsing results into the structure the accelerator reads. FillPicParams
 * writes the size, the packed flags and the order counts, then the references through
 * WriteReference, and last the syntax elements that matter when the accelerator parses the
 * bitstream itself. Two-view output with host macroblocks or short slice control also lays its
 * view data over SliceGroupMap and may choose its references by other rules. Nothing is kept
 * between calls, and the reference records are read without a lock, so the caller has to keep them
 * from changing meanwhile.
 */
#include "dxva/pic_params.h"

#include <algorithm>
#include <cstring>

#include "dxva/surface_record.h"

namespace {

// Offsets inside SliceGroupMap (bytes 230 on of the picture parameters) that carry the
// two-view description: view count, current view, inter-view flag, the counts of
// inter-view references per list and their surfaces.
constexpr uint32_t kMapNumViews = 0;  // u16: num_views - 1
constexpr uint32_t kMapView = 2;      // u16
constexpr uint32_t kMapInterView = 4;
constexpr uint32_t kMapInterViewCount0 = 5;
constexpr uint32_t kMapInterViewCount1 = 6;
constexpr uint32_t kMapInterViewList0 = 8;   // 16 surface indexes
constexpr uint32_t kMapInterViewList1 = 24;  // 16 surface indexes

// Two-bit code for the top of Reserved8BitsA. Two-view output overrides the stream's profile;
// otherwise 66 and 88 give 0, 77 gives 1 and anything else, such as 100, gives 2.
uint32_t ProfileCode(const SpsRecord& sps, uint32_t mvc_output) {
    if (mvc_output) return 3;
    if (sps.profile_idc == 66 || sps.profile_idc == 88) return 0;
    return sps.profile_idc == 77 ? 1 : 2;
}

// Compares record addresses, not surface numbers. A null list holds nothing, so a context without
// lists needs no check by the caller.
bool Holds(SurfaceRecord* const* list, uint32_t length, const SurfaceRecord* r) {
    for (uint32_t i = 0; list && i < length; ++i)
        if (list[i] == r) return true;
    return false;
}

// RefFrameList entry k from collected record r, with the rows that only bitstream
// accelerators read.
void WriteReference(DXVA_PicParams_H264* pp, uint32_t k, const SurfaceRecord& r, bool bitstream) {
    const bool long_term = IsLongTermRecord(r);
    // A frame inferred for a gap in frame_num has no surface: the current one stands in.
    const bool non_existing = r.surface_index == kNoSurface;
    // One bit per entry: k stays below 16 because FillPicParams caps the count, so the shift fits
    // the 16-bit field.
    if (non_existing) pp->NonExistingFrameFlags |= uint16_t(1u << k);
    // Reads CurrPic, so FillPicParams must have set it before the first reference is written.
    pp->RefFrameList[k] = DXVA_PicEntry_H264::Make(non_existing ? pp->CurrPic.Index7Bits() : r.surface_index, long_term);
    // POC is indexed by picture structure, so 1 and 2 are the top and bottom field counts.
    pp->FieldOrderCntList[k][0] = r.POC[1];
    pp->FieldOrderCntList[k][1] = r.POC[2];
    if (!bitstream) return;
    // A long-term reference is identified by its long-term index, so that takes the place of
    // frame_num in the same row.
    pp->FrameNumList[k] = uint16_t(long_term ? r.LongTermFrameIdx[0] : r.FrameNum[0]);
    // Two bits per entry, the low one for the top field and the high one for the bottom. A
    // reference at k = 3 with just its bottom field marked adds 2 << 6 = 0x80; a whole frame there
    // adds 0xC0.
    uint32_t used = 0;
    if (r.flags & (kSurfShortTop | kSurfLongTop)) used |= 1;
    if (r.flags & (kSurfShortBottom | kSurfLongBottom)) used |= 2;
    if (r.flags & (kSurfShortFrame | kSurfLongFrame)) used |= 3;
    pp->UsedForReferenceFlags |= used << (2 * k);
}

}  // namespace

bool IsLongTermRecord(const SurfaceRecord& r) {
    return (r.flags & (kSurfLongTop | kSurfLongBottom | kSurfLongFrame)) != 0;
}

HRESULT FillPicParams(const PicParamsInput& in, DXVA_PicParams_H264* pp) {
    if (!pp) return E_FAIL;
    std::memset(pp, 0, sizeof(*pp));
    // 0xFF marks an unused entry. Left at zero, the entries past the last reference would name
    // surface 0.
    std::memset(pp->RefFrameList, 0xFF, sizeof(pp->RefFrameList));
    const SpsRecord& sps = *in.sps;
    const PpsRecord& pps = *in.pps;
    const bool bitstream = in.config_bitstream_raw != 0;
    // Long slice control (1) is left out: its two-view pictures take the ordinary reference path
    // below, and their SliceGroupMap stays zero.
    const bool two_view = in.mvc_output && in.config_bitstream_raw != 1;

    pp->wFrameWidthInMbsMinus1 = uint16_t(in.width_mbs - 1);
    pp->wFrameHeightInMbsMinus1 = uint16_t(in.frame_height_mbs - 1);
    // The flag beside the surface index means bottom field here, while in RefFrameList it means
    // long term.
    pp->CurrPic = DXVA_PicEntry_H264::Make(in.current_surface, in.structure == 2);
    pp->num_ref_frames = uint8_t(sps.num_ref_frames);
    namespace B = PicParamsBits;
    uint16_t bits = 0;
    SetBits(bits, B::field_pic_flag, in.structure != 0);
    SetBits(bits, B::MbaffFrameFlag, in.mbaff);
    SetBits(bits, B::chroma_format_idc, 1);
    SetBits(bits, B::RefPicFlag, in.reference);
    SetBits(bits, B::constrained_intra_pred_flag, pps.constrained_intra_pred_flag);
    SetBits(bits, B::weighted_pred_flag, pps.weighted_pred_flag);
    // Implicit weights too: the accelerator derives them from the order counts sent here.
    SetBits(bits, B::weighted_bipred_idc, pps.weighted_bipred_idc);
    SetBits(bits, B::MbsConsecutiveFlag, 1);
    SetBits(bits, B::frame_mbs_only_flag, sps.frame_mbs_only_flag);
    SetBits(bits, B::transform_8x8_mode_flag, pps.transform_8x8_mode_flag);
    SetBits(bits, B::MinLumaBipredSize8x8Flag, 1);
    SetBits(bits, B::IntraPicFlag, in.intra_only);
    pp->wBitFields = bits;
    pp->StatusReportFeedbackNumber = in.status_number;
    pp->CurrFieldOrderCnt[0] = in.current_poc[0];
    pp->CurrFieldOrderCnt[1] = in.current_poc[1];
    pp->chroma_qp_index_offset = int8_t(pps.chroma_qp_index_offset);
    pp->second_chroma_qp_index_offset = int8_t(pps.second_chroma_qp_index_offset);

    // The cap keeps k inside the 16 entries of RefFrameList and the shifts in WriteReference
    // inside their fields.
    const uint32_t count = std::min(in.ref_count, kMaxCollectedRefs);
    if (two_view) {
        uint8_t* map = pp->SliceGroupMap;
        if (in.mvc && in.mvc->num_views > 1) {
            const uint16_t views = uint16_t(in.mvc->num_views - 1), view = uint16_t(in.view);
            std::memcpy(map + kMapNumViews, &views, 2);
            std::memcpy(map + kMapView, &view, 2);
            map[kMapInterView] = uint8_t(in.inter_view);
        }
        if (in.idr && in.slice0_type == 2) {
            // An IDR picture of I slices refers to nothing, not even another view.
        } else if (in.config_bitstream_raw == 0) {
            // With host macroblocks the references of both views go into one list in collection
            // order, without the rows for bitstream parsing.
            for (uint32_t k = 0; k < count; ++k) WriteReference(pp, k, *in.refs[k], false);
        } else {
            const bool b = in.slice0_type == 1;
            // Without view information the counts are zero, so no inter-view reference is written.
            const MvcViewInfo none{};
            const MvcViewInfo& mvc = in.mvc ? *in.mvc : none;
            // Anchor pictures have their own inter-view reference counts. They serve here just as
            // a switch: which records are written depends on the slice lists.
            const uint32_t refs_l0 = in.anchor ? mvc.num_anchor_refs_l0 : mvc.num_non_anchor_refs_l0;
            const uint32_t refs_l1 = in.anchor ? mvc.num_anchor_refs_l1 : mvc.num_non_anchor_refs_l1;
            uint32_t k0 = 0, k1 = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const SurfaceRecord* r = in.refs[i];
                if (r->view == in.view) continue;
                // The view information must allow inter-view references and the list must really
                // hold the record. One record can enter both tables, and each count byte follows
                // the number of surfaces written.
                if (refs_l0 > 0 && k0 < 16 && Holds(in.list[0], in.list_length[0], r)) {
                    map[kMapInterViewList0 + k0++] = uint8_t(r->surface_index);
                    ++map[kMapInterViewCount0];
                }
                if (b && refs_l1 > 0 && k1 < 16 && Holds(in.list[1], in.list_length[1], r)) {
                    map[kMapInterViewList1 + k1++] = uint8_t(r->surface_index);
                    ++map[kMapInterViewCount1];
                }
            }
            // True when a list has entries beyond the inter-view ones. A P picture whose list 0 is
            // just the other view's picture (length 1, k0 = 1) skips this and leaves RefFrameList
            // unused.
            if (k0 < in.list_length[0] || (b && k1 < in.list_length[1])) {
                // Drops the last record once an inter-view reference was found, and the loop also
                // stops at the first record of another view, so own-view references must come
                // first. With 4 records, the last from the other view, entries 0 to 2 are written.
                // An empty collection cannot wrap the limit, since k0 and k1 are then 0.
                const uint32_t limit = count - (k0 + k1 > 0 ? 1 : 0);
                for (uint32_t k = 0; k < limit && in.refs[k]->view == in.view; ++k)
                    WriteReference(pp, k, *in.refs[k], true);
            }
        }
    } else if (!in.idr || in.mvc_output) {
        // A single-view IDR picture refers to nothing and keeps its entries unused. With two-view
        // output an IDR picture can still refer to the other view, so its collection is written.
        for (uint32_t k = 0; k < count; ++k) WriteReference(pp, k, *in.refs[k], bitstream);
    }

    if (!bitstream) return S_OK;
    // Tells the accelerator that the fields after this one are filled in; for host macroblocks it
    // stays 0.
    pp->ContinuationFlag = 1;
    pp->pic_init_qs_minus26 = int8_t(pps.pic_init_qs_minus26);
    pp->pic_init_qp_minus26 = int8_t(pps.pic_init_qp_minus26);
    if (in.intra_only) {
        pp->num_ref_idx_l0_active_minus1 = pp->num_ref_idx_l1_active_minus1 = 0;
    } else if (two_view) {
        // Two-view pictures send the counts in force in the first context rather than the defaults
        // of the parameter set. The floor of 1 keeps an unused list at 0 instead of wrapping to
        // 255.
        pp->num_ref_idx_l0_active_minus1 = uint8_t(std::max<uint32_t>(in.num_ref_idx_active[0], 1) - 1);
        pp->num_ref_idx_l1_active_minus1 = uint8_t(std::max<uint32_t>(in.num_ref_idx_active[1], 1) - 1);
    } else {
        pp->num_ref_idx_l0_active_minus1 = uint8_t(pps.num_ref_idx_l0_default_active_minus1);
        pp->num_ref_idx_l1_active_minus1 = uint8_t(pps.num_ref_idx_l1_default_active_minus1);
    }
    if (in.amd_adapter) {
        // Profile code in the top two bits, level in the lower six: profile 100 at level 41 gives
        // (2 << 6) | 41 = 169.
        pp->Reserved8BitsA = uint8_t((ProfileCode(sps, in.mvc_output) << 6) | sps.level_idc);
        // Bit 7 is set for every picture, bit 1 for the first picture or intra-only decoding, bit
        // 0 when gaps in frame_num are allowed. A first picture without gaps gives 0x82.
        pp->Reserved8BitsB = uint8_t(0x80 | (in.first_or_intra_decoding ? 0x02 : 0) |
                                     (sps.gaps_in_frame_num_value_allowed_flag ? 1 : 0));
    }
    pp->frame_num = uint16_t(in.frame_num);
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
    return S_OK;
}
