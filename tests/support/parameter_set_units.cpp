#include "support/parameter_set_units.h"

#include "support/bit_writer.h"

std::vector<uint8_t> SpsUnit(const SpsFields& f) {
    BitWriter w;
    w.U(8, f.profile_idc).U(8, f.constraint_flags).U(8, f.level_idc).Ue(f.id);
    if (f.profile_idc == 100 || f.profile_idc == 118 || f.profile_idc == 128) {
        w.Ue(1).Ue(0).Ue(0).Bit(0).Bit(f.scaling_matrix);
        if (f.scaling_matrix) {
            for (int i = 0; i < 8; ++i) {
                w.Bit(1);
                const int entries = i < 6 ? 16 : 64;
                for (int j = 0; j < entries; ++j) w.Se(j == 0 ? 8 : 0);  // 16, then equal
            }
        }
    }
    w.Ue(f.log2_max_frame_num_minus4).Ue(f.pic_order_cnt_type);
    if (f.pic_order_cnt_type == 0) {
        w.Ue(0);
    } else if (f.pic_order_cnt_type == 1) {
        w.Bit(0).Se(0).Se(0).Ue(f.poc_cycle);
        for (uint32_t i = 0; i < f.poc_cycle; ++i) w.Se(1);
    }
    w.Ue(f.max_num_ref_frames).Bit(f.gaps).Ue(f.width_mbs_minus1).Ue(f.height_map_units_minus1);
    w.Bit(f.frame_mbs_only);
    if (!f.frame_mbs_only) w.Bit(0);
    w.Bit(1).Bit(f.crop);
    if (f.crop)
        for (uint32_t o : f.crop_offsets) w.Ue(o);
    w.Bit(f.vui);
    if (f.vui) {
        w.Bit(f.aspect_present);
        if (f.aspect_present) {
            w.U(8, f.aspect_ratio_idc);
            if (f.aspect_ratio_idc == 255) w.U(16, f.sar_width).U(16, f.sar_height);
        }
        w.Bit(0);  // overscan_info_present_flag
        w.Bit(f.video_signal_present);
        if (f.video_signal_present) w.U(3, 5).Bit(f.video_full_range).Bit(0);
        w.Bit(0).Bit(0).Bit(0).Bit(0).Bit(0);  // chroma loc, timing, nal/vcl hrd, pic_struct
        w.Bit(0);                              // bitstream_restriction_flag
    }
    for (uint32_t i = 0; i < f.padding_bytes; ++i) w.U(8, 0x5A);
    w.Trailing();
    return AnnexBNal(uint8_t(0x60 | f.nal_unit_type), w.bytes());
}

std::vector<uint8_t> PpsUnit(uint32_t pps_id, uint32_t sps_id, uint32_t slice_groups_minus1, uint32_t padding_bits) {
    BitWriter w;
    w.Ue(pps_id).Ue(sps_id).Bit(0).Bit(0).Ue(slice_groups_minus1);
    if (slice_groups_minus1 > 0) {
        w.Ue(2);  // slice_group_map_type: foreground boxes
        for (uint32_t g = 0; g < slice_groups_minus1; ++g) w.Ue(0).Ue(0);
    }
    w.Ue(0).Ue(0).Bit(0).U(2, 0).Se(0).Se(0).Se(0).Bit(1).Bit(0).Bit(0);
    for (uint32_t i = 0; i < padding_bits; ++i) w.Bit(0);
    w.Trailing();
    return AnnexBNal(0x68, w.bytes());
}

std::vector<uint8_t> SliceUnit(uint8_t header, uint32_t first_mb, uint32_t slice_type, uint32_t pps_id,
                               uint32_t frame_num, uint32_t idr_pic_id) {
    BitWriter w;
    w.Ue(first_mb).Ue(slice_type).Ue(pps_id).U(4, frame_num);
    if ((header & 31) == 5) w.Ue(idr_pic_id);
    w.U(16, 0xC3A5).Trailing();
    return AnnexBNal(header, w.bytes());
}
