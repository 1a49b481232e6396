/*
 * Turns parsed slice headers and bitstream positions into DXVA slice control records. The short
 * form carries only a slice's place and size; the long form adds header fields, reference lists
 * and weights, and leaves out the bitstream fields when the host parsed the macroblocks. A
 * separate pass over a picture's slices neutralises an escape byte at a slice start. It changes
 * the size and bit offset that the fill functions read, so it takes effect only when run before
 * them.
 */
#include "dxva/slice_control.h"

#include <algorithm>
#include <cstring>

#include "dxva/surface_record.h"

void FillSliceControlShort(const BitstreamSlice& slice, DXVA_Slice_H264_Short* out) {
    std::memset(out, 0, sizeof(*out));
    out->BSNALunitDataLocation = slice.offset;
    out->SliceBytesInBuffer = slice.size;
}

void FillSliceControlLong(const AccelSliceHeaderRecord& r, const BitstreamSlice& slice, uint32_t slice_id,
                          const uint8_t* positions, uint32_t private_guid, DXVA_Slice_H264_Long* out,
                          bool host_macroblocks, bool mbaff) {
    std::memset(out, 0, sizeof(*out));
    if (host_macroblocks) {
        private_guid = 0;
        // In an MBAFF frame the header counts macroblock pairs, so 10 becomes address 20.
        out->first_mb_in_slice = uint16_t(r.first_mb_in_slice << (mbaff ? 1 : 0));
        out->slice_type = uint8_t(r.slice_type);
    }
    if (!host_macroblocks) {
        out->BSNALunitDataLocation = slice.offset;
        out->SliceBytesInBuffer = slice.size;
        out->first_mb_in_slice = uint16_t(r.first_mb_in_slice);
        out->BitOffsetToSliceData = uint16_t(slice.bit_offset - 32);
        out->slice_type = r.coded_slice_type;
    }
    out->luma_log2_weight_denom = r.luma_log2_weight_denom;
    out->chroma_log2_weight_denom = r.chroma_log2_weight_denom;
    for (uint32_t x = 0; x < 2; ++x) {
        // Raising zero to one first keeps the subtraction from wrapping: length 3 with 5 active
        // gives min(2, 4) = 2, and an empty list gives 0.
        const uint32_t len = std::max<uint32_t>(r.list_length[x], 1) - 1;
        const uint32_t active = std::max<uint32_t>(r.num_ref_idx_active[x], 1) - 1;
        (x ? out->num_ref_idx_l1_active_minus1 : out->num_ref_idx_l0_active_minus1) = uint8_t(std::min(len, active));
    }
    out->slice_alpha_c0_offset_div2 = int8_t(r.slice_alpha_offset / 2);
    out->slice_beta_offset_div2 = int8_t(r.slice_beta_offset / 2);
    // 0xFF marks an unused entry; those past the list's end, or with no picture to stand in, keep
    // it.
    std::memset(out->RefPicList, 0xFF, sizeof(out->RefPicList));
    const uint32_t lists = r.slice_type == 1 ? 2 : r.slice_type == 2 || r.slice_type == 4 ? 0
                                                                                          : 1;
    for (uint32_t x = 0; x < lists; ++x) {
        const uint32_t n = std::min({r.list_length[x], r.num_ref_idx_active[x], kMaxListEntries});
        for (uint32_t j = 0; j < n; ++j) {
            const SurfaceRecord* p = r.ref_pictures[x][j];
            uint8_t structure = r.ref_structure[x][j];
            if (!p) {
                // A missing picture is sent as the list's first.
                p = r.ref_pictures[x][0];
                structure = r.ref_structure[x][0];
            }
            if (!p) continue;
            // The mask keeps the index inside the 128-byte positions table.
            const uint32_t index = p->surface_index & 0x7F;
            out->RefPicList[x][j] = DXVA_PicEntry_H264::Make(private_guid ? index : positions[index], structure == 2);
            if (r.explicit_weights)
                for (uint32_t c = 0; c < 3; ++c)
                    for (uint32_t k = 0; k < 2; ++k) out->Weights[x][j][c][k] = r.weights[x][j][2 * c + k];
        }
    }
    if (!host_macroblocks) {
        out->slice_qs_delta = int8_t(r.slice_qs_delta);
        out->slice_qp_delta = int8_t(r.slice_qp_delta);
        out->direct_spatial_mv_pred_flag = uint8_t(r.direct_spatial_mv_pred_flag);
        out->cabac_init_idc = uint8_t(r.cabac_init_idc);
    }
    out->disable_deblocking_filter_idc = r.disable_deblocking_filter_idc;
    out->slice_id = uint16_t(slice_id);
}

void ClearSliceStartEscape(BitstreamPictureSet* set) {
    uint8_t* b = set->data;
    for (BitstreamSlice& s : set->slices) {
        const uint32_t o = s.offset;
        // Both patterns need a zero just before the slice; the bounds keep b[o - 2] and b[o + 1]
        // inside the filled data.
        if (o < 2 || uint64_t(o) + 1 >= set->fill || b[o - 1] != 0) continue;
        bool changed = false;
        if (b[o - 2] == 0 && b[o] == 3) {
            // The 03 is overwritten in place, so the offsets of later slices stay valid.
            b[o] = 0;
            changed = true;
        } else if (b[o] == 0 && b[o + 1] == 3) {
            b[o + 1] = 0;
            changed = true;
        }
        if (changed) {
            --s.size;
            s.bit_offset += 8;
        }
    }
}
