/*
 * Condenses parameter-set records into byte-sized keys, reads the opening fields of a slice header
 * with them and compares two slices' fields to find picture boundaries. Parsing has two steps
 * because the width and presence of the later fields depend on the sets that pic_parameter_set_id
 * selects: the caller reads the ids, finds the sets, then reads the rest. SliceStartKeys carries
 * the state between the steps and into the comparison.
 */
#include "h264/slice_start.h"

namespace {
using P = ExpGolomb_Parser;
}  // namespace

SpsSliceKeys SliceKeysOf(const SpsRecord& sps) {
    SpsSliceKeys k{};
    k.valid = uint8_t(sps.valid);
    k.profile_idc = uint8_t(sps.profile_idc);
    k.frame_mbs_only_flag = uint8_t(sps.frame_mbs_only_flag);
    k.pic_order_cnt_type = uint8_t(sps.pic_order_cnt_type);
    // The record keeps the coded value; the key holds the bit count ReadBits needs, so coded 0
    // gives 4 bits and 12 gives 16.
    k.log2_max_frame_num = uint8_t(sps.log2_max_frame_num_minus4 + 4);
    k.log2_max_pic_order_cnt_lsb = uint8_t(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    k.delta_pic_order_always_zero_flag = uint8_t(sps.delta_pic_order_always_zero_flag);
    return k;
}

PpsSliceKeys SliceKeysOf(const PpsRecord& pps) {
    PpsSliceKeys k{};
    k.valid = uint8_t(pps.valid);
    k.seq_parameter_set_id = uint8_t(pps.seq_parameter_set_id);
    k.bottom_field_pic_order_in_frame_present_flag =
        uint8_t(pps.bottom_field_pic_order_in_frame_present_flag);
    k.has_slice_groups = pps.num_slice_groups_minus1 > 0;
    return k;
}

bool ReadSliceHeaderIds(StreamReader* r, SliceStartKeys* k) {
    k->first_mb_in_slice = P::ReadUe(r);
    k->slice_type = P::ReadUe(r);
    k->pic_parameter_set_id = P::ReadUe(r);
    // One test covers all three reads; after false none of the ids may be used.
    return !P::Overrun(r);
}

bool ReadSliceStartFields(StreamReader* r, const SpsSliceKeys& sps, const PpsSliceKeys& pps,
                          SliceStartKeys* k) {
    // Has no length code of its own: a width from the wrong SPS would misplace every field after
    // it.
    k->frame_num = P::ReadBits(sps.log2_max_frame_num, r);
    if (!sps.frame_mbs_only_flag) {
        k->field_pic_flag = uint8_t(P::ReadBit(r));
        if (k->field_pic_flag) k->bottom_field_flag = uint8_t(P::ReadBit(r));
    }
    if (k->idr) k->idr_pic_id = P::ReadUe(r);
    k->pic_order_cnt_type = sps.pic_order_cnt_type;
    // A field slice codes one field only, so it carries no delta for a bottom field.
    const bool bottom_delta = pps.bottom_field_pic_order_in_frame_present_flag && !k->field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        k->pic_order_cnt_lsb = P::ReadBits(sps.log2_max_pic_order_cnt_lsb, r);
        if (bottom_delta) k->delta_pic_order_cnt_bottom = P::ReadSeLong(r);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        k->delta_pic_order_cnt[0] = P::ReadSeLong(r);
        if (bottom_delta) k->delta_pic_order_cnt[1] = P::ReadSeLong(r);
    }
    if (P::Overrun(r)) return false;
    // Baseline and Extended allow arbitrary slice order; slice groups start anywhere.
    k->any_slice_order = sps.profile_idc == 66 || sps.profile_idc == 88 || pps.has_slice_groups;
    k->valid = 1;
    return true;
}

bool BeginsNewPicture(const SliceStartKeys& prev, const SliceStartKeys& cur) {
    if (cur.frame_num != prev.frame_num) return true;
    if (cur.pic_parameter_set_id != prev.pic_parameter_set_id) return true;
    if (cur.field_pic_flag != prev.field_pic_flag) return true;
    // The two fields of a frame count as separate pictures.
    if (cur.field_pic_flag && cur.bottom_field_flag != prev.bottom_field_flag) return true;
    // Only zero against nonzero matters: 1 and 3 may share a picture, 0 and 1 may not.
    if ((cur.nal_ref_idc == 0) != (prev.nal_ref_idc == 0)) return true;
    if (cur.pic_order_cnt_type == 0 && prev.pic_order_cnt_type == 0 &&
        (cur.pic_order_cnt_lsb != prev.pic_order_cnt_lsb ||
         cur.delta_pic_order_cnt_bottom != prev.delta_pic_order_cnt_bottom))
        return true;
    if (cur.pic_order_cnt_type == 1 && prev.pic_order_cnt_type == 1 &&
        (cur.delta_pic_order_cnt[0] != prev.delta_pic_order_cnt[0] ||
         cur.delta_pic_order_cnt[1] != prev.delta_pic_order_cnt[1]))
        return true;
    if (cur.idr != prev.idr) return true;
    // Separates consecutive IDR pictures whose other fields all match.
    return cur.idr && prev.idr && cur.idr_pic_id != prev.idr_pic_id;
}
