/*
 * Decides where one coded picture ends and the next begins. ReadSliceStartKeys strips the
 * emulation prevention from the first bytes of a slice unit and reads the header fields in stream
 * order, taking field widths and presence from the PPS the slice names and the SPS that PPS names.
 * BeginsNewPicture then compares two such key sets, so both parameter sets must be stored before
 * the slice arrives.
 */
#include "frontend/picture_start.h"

#include <cstring>

#include "common/stream_reader.h"
#include "frontend/start_code.h"

namespace {
using P = ExpGolomb_Parser;
// Every field compared sits within the first 42 bytes of a slice header.
constexpr uint32_t kHeaderPeekBytes = 48;
}  // namespace

void ReadSliceStartKeys(const uint8_t* unit, uint32_t length, const ParameterSetStore& store,
                        SliceStartKeys* k) {
    // Fields absent from the header stay 0 and so compare equal, and an early return leaves valid
    // at 0.
    std::memset(k, 0, sizeof(*k));
    const int32_t start = PayloadOffset(unit, length);
    if (start < 0) return;
    const uint8_t header = unit[start - 1];
    k->idr = (header & 31) == 5;
    k->nal_ref_idc = (header >> 5) & 3;

    uint8_t rbsp[kHeaderPeekBytes];
    StreamReader reader;
    StreamReader* r = &reader;
    r->start = rbsp;
    r->length = CopyRbspPrefix(unit, length, rbsp, sizeof(rbsp));
    P::InitReader(r);
    k->first_mb_in_slice = P::ReadUe(r);
    P::ReadUe(r);  // slice_type
    k->pic_parameter_set_id = P::ReadUe(r);
    if (P::Overrun(r) || k->pic_parameter_set_id >= ParameterSetStore::kPpsSlots) return;
    const PpsSliceKeys& pps = store.pps_keys[k->pic_parameter_set_id];
    if (!store.pps_present[k->pic_parameter_set_id] || !pps.valid) return;
    // A valid PPS entry has an SPS id below 32, checked when it was stored, so the index needs no
    // test here.
    const SpsSliceKeys& sps = store.sps_keys[pps.seq_parameter_set_id];
    if (!store.sps_present[pps.seq_parameter_set_id] || !sps.valid) return;

    k->frame_num = P::ReadBits(sps.log2_max_frame_num, r);
    if (!sps.frame_mbs_only_flag) {
        k->field_pic_flag = uint8_t(P::ReadBit(r));
        if (k->field_pic_flag) k->bottom_field_flag = uint8_t(P::ReadBit(r));
    }
    if (k->idr) k->idr_pic_id = P::ReadUe(r);
    k->pic_order_cnt_type = sps.pic_order_cnt_type;
    const bool bottom_delta = pps.bottom_field_pic_order_in_frame_present_flag && !k->field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        k->pic_order_cnt_lsb = P::ReadBits(sps.log2_max_pic_order_cnt_lsb, r);
        if (bottom_delta) k->delta_pic_order_cnt_bottom = P::ReadSe(r);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        k->delta_pic_order_cnt[0] = P::ReadSe(r);
        if (bottom_delta) k->delta_pic_order_cnt[1] = P::ReadSe(r);
    }
    // One check after the last read covers the whole run: a cut header leaves valid at 0 even
    // though some keys are filled.
    if (P::Overrun(r)) return;
    // Baseline and Extended allow arbitrary slice order; slice groups start anywhere.
    k->any_slice_order = sps.profile_idc == 66 || sps.profile_idc == 88 || pps.has_slice_groups;
    k->valid = 1;
}

bool BeginsNewPicture(const SliceStartKeys& prev, const SliceStartKeys& cur) {
    if (cur.frame_num != prev.frame_num) return true;
    if (cur.pic_parameter_set_id != prev.pic_parameter_set_id) return true;
    if (cur.field_pic_flag != prev.field_pic_flag) return true;
    if (cur.field_pic_flag && cur.bottom_field_flag != prev.bottom_field_flag) return true;
    // Only zero against nonzero counts: 3 after 1 is still the same picture, 0 after 1 starts
    // another.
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
    // Two IDR pictures in a row can both have frame_num 0; a changed idr_pic_id still parts them.
    return cur.idr && prev.idr && cur.idr_pic_id != prev.idr_pic_id;
}
