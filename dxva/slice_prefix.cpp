#include "dxva/slice_prefix.h"

#include <cstring>

namespace {
using EG = ExpGolomb_Parser;
}

int32_t ReadSlicePrefix(StreamReader* r, const PpsRecord* pps_table, const SpsRecord* sps_table, uint32_t idr,
                        uint32_t nal_ref_idc, SlicePrefix* out) {
    std::memset(out, 0, sizeof(*out));
    SliceStartKeys& k = out->keys;
    k.idr = uint8_t(idr != 0);
    k.nal_ref_idc = uint8_t(nal_ref_idc);
    k.first_mb_in_slice = EG::ReadUe(r);
    out->slice_type = EG::ReadUe(r);
    out->pps_id = EG::ReadUe(r);
    k.pic_parameter_set_id = out->pps_id;
    if (EG::Overrun(r) || out->pps_id >= kMaxPpsCount) return 1;
    const PpsRecord& pps = pps_table[out->pps_id];
    if (!pps.valid || pps.seq_parameter_set_id >= kMaxSpsCount) return 1;
    const SpsRecord& sps = sps_table[pps.seq_parameter_set_id];
    if (!sps.valid) return 1;
    k.frame_num = EG::ReadBits(sps.log2_max_frame_num_minus4 + 4, r);
    if (!sps.frame_mbs_only_flag) {
        k.field_pic_flag = uint8_t(EG::ReadBit(r));
        if (k.field_pic_flag) k.bottom_field_flag = uint8_t(EG::ReadBit(r));
    }
    out->structure = k.field_pic_flag ? 1u + k.bottom_field_flag : 0u;
    if (idr) k.idr_pic_id = EG::ReadUe(r);
    k.pic_order_cnt_type = uint8_t(sps.pic_order_cnt_type);
    const bool bottom_delta = pps.bottom_field_pic_order_in_frame_present_flag && !k.field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        k.pic_order_cnt_lsb = EG::ReadBits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, r);
        if (bottom_delta) k.delta_pic_order_cnt_bottom = EG::ReadSe(r);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        k.delta_pic_order_cnt[0] = EG::ReadSe(r);
        if (bottom_delta) k.delta_pic_order_cnt[1] = EG::ReadSe(r);
    }
    if (pps.redundant_pic_cnt_present_flag) out->redundant_pic_cnt = EG::ReadUe(r);
    if (EG::Overrun(r)) return 1;
    k.any_slice_order = uint8_t(sps.profile_idc == 66 || sps.profile_idc == 88 || pps.num_slice_groups_minus1 > 0);
    k.valid = 1;
    return 0;
}
