/*
 * Wraps written parameter sets and short slices as Annex B units; FixtureSps and SliceUnit must
 * agree on the slice header layout.
 */
#include "support/parameter_set_units.h"

#include "support/bit_writer.h"

SpsSyntax FixtureSps(uint32_t profile_idc, uint32_t id) {
    SpsSyntax s;
    s.profile_idc = profile_idc;
    s.level_idc = 30;
    s.seq_parameter_set_id = id;
    // Type 2 puts no order count in slice headers, and the default log2_max_frame_num_minus4 of 0
    // gives the 4-bit frame_num SliceUnit writes.
    s.pic_order_cnt_type = 2;
    return s;
}

std::vector<uint8_t> AnnexBSps(const SpsSyntax& s, uint8_t nal_unit_type, bool four_byte_start) {
    return AnnexBNal(uint8_t(0x60 | nal_unit_type), WriteSps(s), four_byte_start);
}

std::vector<uint8_t> AnnexBPps(const PpsSyntax& p, bool four_byte_start) {
    return AnnexBNal(0x68, WritePps(p), four_byte_start);
}

std::vector<uint8_t> AnnexBPps(uint32_t pps_id, uint32_t sps_id, bool four_byte_start) {
    PpsSyntax p;
    p.pic_parameter_set_id = pps_id;
    p.seq_parameter_set_id = sps_id;
    return AnnexBPps(p, four_byte_start);
}

std::vector<uint8_t> SliceUnit(uint8_t header, uint32_t first_mb, uint32_t slice_type, uint32_t pps_id,
                               uint32_t frame_num, uint32_t idr_pic_id, bool four_byte_start) {
    BitWriter w;
    w.Ue(first_mb).Ue(slice_type).Ue(pps_id).U(4, frame_num);
    // The low five bits are the unit type: 0x65 gives 5, an IDR slice.
    if ((header & 31) == 5) w.Ue(idr_pic_id);
    w.U(16, 0xC3A5).Trailing();
    return AnnexBNal(header, w.bytes(), four_byte_start);
}
