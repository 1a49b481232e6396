#include "frontend/sequence_summary.h"

#include <cstring>

#include "common/stream_reader.h"
#include "frontend/sample_aspect_table.h"

namespace {

using P = ExpGolomb_Parser;

constexpr uint32_t kMaxPocCycle = 255;

bool AcceptedProfile(uint32_t p) {
    return p == 66 || p == 77 || p == 88 || p == 100 || p == 118 || p == 128;
}

// scaling_list() of clause 7.3.2.1.1.1, values not kept.
void SkipScalingList(StreamReader* r, uint32_t entries) {
    uint32_t next = 8;
    for (uint32_t j = 0; j < entries; ++j) {
        const int32_t delta = P::ReadSe(r);
        next = uint32_t(int32_t(next) + delta + 256) % 256;
        if (next == 0 || P::Overrun(r)) return;
    }
}

void ReadVui(StreamReader* r, SequenceSummary* s) {
    s->sar_width = 1;
    s->sar_height = 1;
    if (P::ReadBit(r)) {  // aspect_ratio_info_present_flag
        const uint32_t idc = P::ReadBits(8, r);
        if (idc < 17) {
            s->sar_width = kSampleAspectTable[idc].width;
            s->sar_height = kSampleAspectTable[idc].height;
        } else if (idc == kExtendedSar) {
            s->sar_width = P::ReadBits(16, r);
            s->sar_height = P::ReadBits(16, r);
        }
    }
    if (P::ReadBit(r)) P::ReadBit(r);  // overscan_info_present_flag, overscan_appropriate_flag
    if (P::ReadBit(r)) {               // video_signal_type_present_flag
        P::ReadBits(3, r);             // video_format
        s->video_full_range_flag = P::ReadBit(r);
    }
}

}  // namespace

int32_t ReadSequenceSummary(const uint8_t* rbsp, uint32_t length, SequenceSummary* s) {
    std::memset(s, 0, sizeof(*s));
    StreamReader reader;
    StreamReader* r = &reader;
    r->start = rbsp;
    r->length = length;
    P::InitReader(r);

    s->profile_idc = P::ReadBits(8, r);
    s->constraint_flags = P::ReadBits(8, r);
    s->level_idc = P::ReadBits(8, r);
    s->seq_parameter_set_id = P::ReadUe(r);
    if (!AcceptedProfile(s->profile_idc)) return kSequenceRefused;
    if (s->profile_idc == 100 || s->profile_idc == 118 || s->profile_idc == 128) {
        P::ReadUe(r);  // chroma_format_idc
        P::ReadUe(r);  // bit_depth_luma_minus8
        P::ReadUe(r);  // bit_depth_chroma_minus8
        P::ReadBit(r);  // qpprime_y_zero_transform_bypass_flag
        if (P::ReadBit(r)) {  // seq_scaling_matrix_present_flag
            for (uint32_t i = 0; i < 8 && !P::Overrun(r); ++i)
                if (P::ReadBit(r)) SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    SpsSliceKeys& k = s->keys;
    k.profile_idc = uint8_t(s->profile_idc);
    const uint32_t log2_max_frame_num_minus4 = P::ReadUe(r);
    k.pic_order_cnt_type = uint8_t(P::ReadUe(r));
    uint32_t log2_max_poc_lsb_minus4 = 0;
    if (k.pic_order_cnt_type == 0) {
        log2_max_poc_lsb_minus4 = P::ReadUe(r);
    } else if (k.pic_order_cnt_type == 1) {
        k.delta_pic_order_always_zero_flag = uint8_t(P::ReadBit(r));
        P::ReadSe(r);  // offset_for_non_ref_pic
        P::ReadSe(r);  // offset_for_top_to_bottom_field
        const uint32_t cycle = P::ReadUe(r);
        if (cycle > kMaxPocCycle) return kSequenceRefused;
        for (uint32_t i = 0; i < cycle && !P::Overrun(r); ++i) P::ReadSe(r);
    }
    const uint32_t max_num_ref_frames = P::ReadUe(r);
    if (max_num_ref_frames > kMaxRefFrames) return kSequenceRefused;
    s->gaps_in_frame_num_value_allowed_flag = P::ReadBit(r);
    s->pic_width_in_mbs_minus1 = P::ReadUe(r);
    s->pic_height_in_map_units_minus1 = P::ReadUe(r);
    if (P::Overrun(r)) return kSequenceRefused;
    s->size_read = 1;

    s->frame_mbs_only_flag = P::ReadBit(r);
    // The size fields are minus-1 values, so 0 is a picture one macroblock wide or
    // high; a size code too long to decode was refused above.
    if (s->profile_idc == 66 && s->frame_mbs_only_flag == 0) return kSequenceSizeRefused;
    if (!s->frame_mbs_only_flag) P::ReadBit(r);  // mb_adaptive_frame_field_flag
    P::ReadBit(r);                               // direct_8x8_inference_flag
    if (P::ReadBit(r)) {                         // frame_cropping_flag
        for (uint32_t& offset : s->frame_crop) offset = P::ReadUe(r);
    }
    s->sar_width = 1;
    s->sar_height = 1;
    if (P::ReadBit(r)) ReadVui(r, s);  // vui_parameters_present_flag
    if (P::Overrun(r)) return kSequenceRefused;

    k.frame_mbs_only_flag = uint8_t(s->frame_mbs_only_flag);
    // Values beyond the standard's ranges leave the keys unusable, not the set refused:
    // the decoder applies its own checks.
    k.valid = log2_max_frame_num_minus4 <= 12 && k.pic_order_cnt_type <= 2 && log2_max_poc_lsb_minus4 <= 12;
    k.log2_max_frame_num = uint8_t(log2_max_frame_num_minus4 + 4);
    k.log2_max_pic_order_cnt_lsb = uint8_t(log2_max_poc_lsb_minus4 + 4);
    return kSequenceRead;
}
