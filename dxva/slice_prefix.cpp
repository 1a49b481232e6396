/*
 * Reads the start of a slice header in the order the syntax forces: the ids first, then the
 * parameter sets they name, then the fields whose presence and length those sets decide. The
 * result feeds the test for a new picture, and its order-count fields can be copied out for
 * pictures that are dropped without a full header parse.
 */
#include "dxva/slice_prefix.h"

#include <cstring>

#include "h264/poc.h"
#include "h264/slice_header.h"

int32_t ReadSlicePrefix(StreamReader* r, const PpsRecord* pps_table, const SpsRecord* sps_table, uint32_t idr,
                        uint32_t nal_ref_idc, SlicePrefix* out) {
    std::memset(out, 0, sizeof(*out));
    SliceStartKeys& k = out->keys;
    k.idr = uint8_t(idr != 0);
    k.nal_ref_idc = uint8_t(nal_ref_idc);
    // The id is bounded before it indexes the table; the same holds for the sequence set below.
    if (!ReadSliceHeaderIds(r, &k) || k.pic_parameter_set_id >= kMaxPpsCount) return 1;
    const PpsRecord& pps = pps_table[k.pic_parameter_set_id];
    if (!pps.valid || pps.seq_parameter_set_id >= kMaxSpsCount) return 1;
    const SpsRecord& sps = sps_table[pps.seq_parameter_set_id];
    if (!sps.valid || !ReadSliceStartFields(r, SliceKeysOf(sps), SliceKeysOf(pps), &k)) return 1;
    // A frame gives 0, a top field 1 + 0 = 1 and a bottom field 1 + 1 = 2.
    out->structure = k.field_pic_flag ? 1u + k.bottom_field_flag : 0u;
    return ReadRedundantPicCnt(r, pps.redundant_pic_cnt_present_flag, &out->redundant_pic_cnt) ? 0 : 1;
}

void PocFieldsOf(const SliceStartKeys& k, PocSliceFields* out) {
    out->frame_num = int32_t(k.frame_num);
    out->field_pic_flag = k.field_pic_flag;
    out->bottom_field_flag = k.bottom_field_flag;
    out->pic_order_cnt_lsb = int32_t(k.pic_order_cnt_lsb);
    out->delta_pic_order_cnt_bottom = k.delta_pic_order_cnt_bottom;
    out->delta_pic_order_cnt[0] = k.delta_pic_order_cnt[0];
    out->delta_pic_order_cnt[1] = k.delta_pic_order_cnt[1];
    out->idr = k.idr;
    out->nal_ref_idc = k.nal_ref_idc;
}
