/*
 * Translates one parsed picture and its map from frames to surfaces into what the accelerators
 * read: DXVA picture parameters and matrices, a long record for each slice, and the host
 * interface's picture description. The order of p.references ties these together, because
 * RefFrameList, the host's reference table and slice lists that name positions are all numbered by
 * it. Every frame named as a reference needs a surface in the map beforehand, and the matrices
 * must be filled before the host picture, which copies its scaling lists from them. The bit offset
 * of a slice is worked out before its record, which receives it through PlacedSlice.
 */
#include "support/accel/filler/picture_buffers.h"

#include <algorithm>
#include <cstring>

#include "common/emulation_prevention.h"

namespace {

// Kind 2 is the slice kind that uses no reference list. One slice of another kind makes the
// picture not intra, and a picture without slices counts as intra.
bool IntraPicture(const ParsedPicture& p) {
    for (const ParsedSlice& s : p.slices)
        if (s.kind != 2) return false;
    return true;
}

// The AMD adapters' profile code: 0 Baseline and Extended, 1 Main, 2 the others.
uint32_t ProfileCode(uint32_t profile_idc) {
    if (profile_idc == 66 || profile_idc == 88) return 0;
    return profile_idc == 77 ? 1 : 2;
}

// CurrFieldOrderCnt: a field's own count; the other parity's only for a second field.
void CurrentCounts(const ParsedPicture& p, int32_t out[2]) {
    out[0] = p.top_poc;
    out[1] = p.bottom_poc;
    // Before the second field arrives the other parity has no count of its own to report: a first
    // top field (structure 1) clears entry 1, a first bottom field clears entry 0.
    if (p.structure != 0 && !p.second_field) out[p.structure == 1 ? 1 : 0] = 0;
}

}  // namespace

void FillPictureBuffers(const ParsedPicture& p, const PictureSurfaces& s, const PictureFillSettings& f,
                        DXVA_PicParams_H264* pp, DXVA_Qmatrix_H264* qm) {
    *pp = DXVA_PicParams_H264{};
    // Entries of 0xFF mean no picture. This has to precede the reference loop, which overwrites
    // only the entries in use.
    std::memset(pp->RefFrameList, 0xFF, sizeof(pp->RefFrameList));
    FillSequenceBuffers(p.sps, p.pps, f.order, pp, qm);
    const bool intra = IntraPicture(p);
    // In CurrPic the flag marks a bottom field, so frames and top fields both send 0. In
    // RefFrameList below the same flag marks a long-term reference instead.
    pp->CurrPic = DXVA_PicEntry_H264::Make(s.target, p.structure == 2);
    SetBits(pp->wBitFields, PicParamsBits::field_pic_flag, p.structure != 0);
    SetBits(pp->wBitFields, PicParamsBits::MbaffFrameFlag, p.mbaff);
    SetBits(pp->wBitFields, PicParamsBits::RefPicFlag, p.nal_ref_idc != 0);
    SetBits(pp->wBitFields, PicParamsBits::IntraPicFlag, intra);
    pp->StatusReportFeedbackNumber = f.feedback;
    // An IDR picture refers to nothing before it, so its list stays empty whatever the parse
    // holds. For the others the limit of 16 is the size of the list.
    if (!p.idr) {
        for (size_t i = 0; i < p.references.size() && i < 16; ++i) {
            const ParsedReference& r = p.references[i];
            pp->RefFrameList[i] = DXVA_PicEntry_H264::Make(s.of_frame.at(r.frame), r.long_term != 0);
            pp->FieldOrderCntList[i][0] = r.top_poc;
            pp->FieldOrderCntList[i][1] = r.bottom_poc;
            // A long-term reference is identified by its long-term index, so that takes the place
            // of frame_num.
            pp->FrameNumList[i] = uint16_t(r.long_term ? r.long_term_frame_idx : r.frame_num);
            // Two bits for each entry, the lower for the top field and the upper for the bottom:
            // entry 3 with both fields in use adds 3 << 6 = 0xC0.
            pp->UsedForReferenceFlags |= uint32_t(r.fields & 3) << (2 * i);
        }
    }
    CurrentCounts(p, pp->CurrFieldOrderCnt);
    if (intra) pp->num_ref_idx_l0_active_minus1 = pp->num_ref_idx_l1_active_minus1 = 0;
    pp->frame_num = uint16_t(p.frame_num);
    if (f.amd) {
        // The profile code fills the upper two bits and the level the lower six: High profile at
        // level_idc 41 gives 0x80 | 0x29 = 0xA9.
        pp->Reserved8BitsA = uint8_t((ProfileCode(p.sps.profile_idc) << 6) | (p.sps.level_idc & 0x3F));
        pp->Reserved8BitsB =
            uint8_t(0x80 | (p.doc == 0 ? 0x02 : 0) | (p.sps.gaps_in_frame_num_value_allowed_flag ? 1 : 0));
    }
}

// Builds the record of slice i, which also becomes its slice_id. Fields that are not set here
// remain zero from the initialisation.
DXVA_Slice_H264_Long FillLongSlice(const ParsedPicture& p, uint32_t i, const PlacedSlice& placed,
                                   const PictureSurfaces& s, uint32_t private_guid) {
    const ParsedSlice& h = p.slices[i];
    DXVA_Slice_H264_Long out{};
    out.BSNALunitDataLocation = placed.location;
    out.SliceBytesInBuffer = placed.bytes;
    out.first_mb_in_slice = uint16_t(h.first_mb_in_slice);
    out.BitOffsetToSliceData = uint16_t(placed.bit_offset);
    out.slice_type = uint8_t(h.slice_type);
    // Implicit weights are the accelerator's to derive, over denominators of 5.
    const bool implicit = p.pps.weighted_bipred_idc == 2 && h.kind == 1;
    out.luma_log2_weight_denom = uint8_t(implicit ? 5 : h.luma_log2_weight_denom);
    out.chroma_log2_weight_denom = uint8_t(implicit ? 5 : h.chroma_log2_weight_denom);
    int32_t sent[2];
    for (int x = 0; x < 2; ++x) {
        const int32_t length = int32_t(h.lists[x].size());
        sent[x] = std::min(length, h.num_ref_idx_active[x]);
        // The count sent is limited by the entries that exist and never falls below 0: three
        // entries with five active give 2, and an empty list gives 0.
        const int32_t minus1 = std::min(std::max(length, 1) - 1, std::max(h.num_ref_idx_active[x], 1) - 1);
        (x ? out.num_ref_idx_l1_active_minus1 : out.num_ref_idx_l0_active_minus1) = uint8_t(minus1);
    }
    out.slice_alpha_c0_offset_div2 = int8_t(h.slice_alpha_c0_offset_div2);
    out.slice_beta_offset_div2 = int8_t(h.slice_beta_offset_div2);
    std::memset(out.RefPicList, 0xFF, sizeof(out.RefPicList));
    // Positions in RefFrameList.
    std::map<int32_t, uint32_t> position;
    // The index that RefFrameList has for the same frame, as both follow p.references.
    for (size_t k = 0; k < p.references.size(); ++k) position[p.references[k].frame] = uint32_t(k);
    // Two lists for kind 1, one for kind 0 and none otherwise, which leaves an intra slice with
    // nothing but 0xFF entries.
    const int lists = h.kind == 1 ? 2 : h.kind == 0 ? 1
                                                    : 0;
    for (int x = 0; x < lists; ++x) {
        for (int32_t j = 0; j < sent[x] && j < 32; ++j) {
            ParsedListEntry e = h.lists[x][size_t(j)];
            // A missing picture goes as the list's first.
            if (e.frame < 0 || !position.count(e.frame)) e = h.lists[x][0];
            // When the first entry cannot be named either, the position keeps its 0xFF and its
            // zero weights.
            if (e.frame < 0 || !position.count(e.frame)) continue;
            // The private GUID names the surface itself, the other form the position in
            // RefFrameList.
            const uint32_t named = private_guid ? s.of_frame.at(e.frame) : position[e.frame];
            out.RefPicList[x][j] = DXVA_PicEntry_H264::Make(named, e.structure == 2);
            // Weights are taken from position j even where the picture was replaced by the first
            // entry. Without explicit weights they stay zero.
            if (h.explicit_weights) std::memcpy(out.Weights[x][j], h.weights[x][j], sizeof(out.Weights[x][j]));
        }
    }
    out.slice_qp_delta = int8_t(h.slice_qp_delta);
    out.direct_spatial_mv_pred_flag = uint8_t(h.direct_spatial_mv_pred_flag);
    out.cabac_init_idc = uint8_t(h.cabac_init_idc);
    out.disable_deblocking_filter_idc = uint8_t(h.disable_deblocking_filter_idc);
    out.slice_id = uint16_t(i);
    return out;
}

void FillHostPicture(const ParsedPicture& p, const PictureSurfaces& s, const DXVA_Qmatrix_H264& qm,
                     const std::vector<uint32_t>& handles, VdpPictureInfoH264* out) {
    *out = VdpPictureInfoH264{};
    const SpsRecord& sps = p.sps;
    const PpsRecord& pps = p.pps;
    const bool intra = IntraPicture(p);
    out->slice_count = uint32_t(p.slices.size());
    CurrentCounts(p, out->field_order_cnt);
    out->is_reference = p.nal_ref_idc;
    out->frame_num = uint16_t(p.frame_num);
    out->field_pic_flag = p.structure != 0;
    out->bottom_field_flag = p.structure == 2;
    out->num_ref_frames = uint8_t(sps.num_ref_frames);
    out->mb_adaptive_frame_field_flag = p.mbaff;
    out->constrained_intra_pred_flag = uint8_t(pps.constrained_intra_pred_flag);
    out->weighted_pred_flag = uint8_t(pps.weighted_pred_flag);
    out->weighted_bipred_idc = uint8_t(pps.weighted_bipred_idc);
    out->frame_mbs_only_flag = uint8_t(sps.frame_mbs_only_flag);
    out->transform_8x8_mode_flag = uint8_t(pps.transform_8x8_mode_flag);
    out->chroma_qp_index_offset = int8_t(pps.chroma_qp_index_offset);
    out->second_chroma_qp_index_offset = int8_t(pps.second_chroma_qp_index_offset);
    out->pic_init_qp_minus26 = int8_t(pps.pic_init_qp_minus26);
    // These are the picture parameter set's defaults and not the counts of any slice, as this
    // interface gets a single description for the whole picture.
    out->num_ref_idx_l0_active_minus1 = intra ? 0 : uint8_t(pps.num_ref_idx_l0_default_active_minus1);
    out->num_ref_idx_l1_active_minus1 = intra ? 0 : uint8_t(pps.num_ref_idx_l1_default_active_minus1);
    out->log2_max_frame_num_minus4 = uint8_t(sps.log2_max_frame_num_minus4);
    out->pic_order_cnt_type = uint8_t(sps.pic_order_cnt_type);
    out->log2_max_pic_order_cnt_lsb_minus4 = uint8_t(sps.log2_max_pic_order_cnt_lsb_minus4);
    out->delta_pic_order_always_zero_flag = uint8_t(sps.delta_pic_order_always_zero_flag);
    out->direct_8x8_inference_flag = uint8_t(sps.direct_8x8_inference_flag);
    out->entropy_coding_mode_flag = uint8_t(pps.entropy_coding_mode_flag);
    out->pic_order_present_flag = uint8_t(pps.bottom_field_pic_order_in_frame_present_flag);
    out->deblocking_filter_control_present_flag = uint8_t(pps.deblocking_filter_control_present_flag);
    out->redundant_pic_cnt_present_flag = uint8_t(pps.redundant_pic_cnt_present_flag);
    // Copied as they stand, so the lists keep whichever order, raster or zig-zag, the matrices
    // were filled in.
    std::memcpy(out->scaling_lists_4x4, qm.bScalingLists4x4, sizeof(out->scaling_lists_4x4));
    std::memcpy(out->scaling_lists_8x8, qm.bScalingLists8x8, sizeof(out->scaling_lists_8x8));
    for (size_t j = 0; j < 16; ++j) {
        VdpReferenceFrameH264& r = out->referenceFrames[j];
        if (j >= p.references.size()) {
            // An unused entry is marked by the invalid handle. All 16 entries are written, so none
            // is left at zero, which could pass for a real surface.
            r.surface = 0xFFFFFFFF;
            r.field_order_cnt[0] = r.field_order_cnt[1] = -1;
            r.frame_idx = 0xFFFF;
            continue;
        }
        const ParsedReference& m = p.references[j];
        // Two steps: frame to surface index, then index to handle. A frame missing from the map
        // makes at() throw.
        r.surface = handles.at(s.of_frame.at(m.frame));
        r.is_long_term = m.long_term != 0;
        r.top_is_reference = (m.fields & 1) != 0;
        r.bottom_is_reference = (m.fields & 2) != 0;
        r.field_order_cnt[0] = m.top_poc;
        r.field_order_cnt[1] = m.bottom_poc;
        r.frame_idx = uint16_t(m.long_term ? m.long_term_frame_idx : m.frame_num);
    }
}

// Gives the position of the first slice data bit, counted from the byte after the NAL header; unit
// must therefore start there.
uint32_t SliceDataBitOffset(const ParsedSlice& s, bool cabac, const uint8_t* unit, uint32_t size, bool escaped) {
    uint32_t bits = s.header_bits;
    // CABAC data begins on a byte boundary, so a header of 29 bits is rounded up to 32.
    if (cabac) bits = (bits + 7) & ~7u;
    if (!escaped) return bits;
    // Emulation-prevention bytes before the RBSP byte that holds the first data bit.
    const uint32_t byte = bits / 8;
    EmulationPrevention ep;
    uint32_t kept = 0, dropped = 0;
    // Walks the escaped bytes until as many are kept as precede the data byte. For 00 00 03 01 and
    // an offset of 24 bits, three bytes are kept and one dropped, so the result is 32.
    for (uint32_t i = 0; i < size && kept < byte; ++i) {
        if (ep.Keep(unit[i]))
            ++kept;
        else
            ++dropped;
    }
    // A byte dropped right before the data byte also lies before it.
    if (kept == byte && byte + dropped < size && ep.zeros >= 2 && unit[byte + dropped] == 0x03) ++dropped;
    // With the same bytes and an offset of 16 bits the loop stops in front of the 03. The check
    // after it counts that byte, giving 24; otherwise the offset would point at the escape byte
    // and not at the data.
    return bits + 8 * dropped;
}
