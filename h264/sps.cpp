/*
 * Parses a sequence parameter set into an SpsRecord and, for two-view streams, the inter-view
 * reference counts into an MvcViewInfo. ReadSps walks the syntax strictly in bit order, so values
 * nobody needs are still read to keep the position right. The policy decides how strict it is,
 * while the mvc_mode set by the caller decides whether the whole VUI is walked to reach the
 * extension behind it. VuiMemory carries two VUI values forward to ReadMvcExtension, which uses
 * them to choose defaults when the extension is unusable. DecodeSpsUnit and DecodeSPS are entry
 * points that apply one fixed policy.
 */
#include "h264/sps.h"

#include <cstring>

#include "common/nal_reader.h"
#include "common/trace_log.h"
#include "h264/sample_aspect_table.h"
#include "h264/scaling_list.h"

namespace {

using EG = ExpGolomb_Parser;

constexpr uint32_t kMaxLog2Minus4 = 12;  // log2_max_frame_num, log2_max_pic_order_cnt_lsb <= 16
constexpr uint32_t kMaxCpbCount = 32;
// Bounds the reference loops of the two-view extension: a count of 15 is read through, 16 is
// refused.
constexpr uint32_t kMaxViewRefs = 15;

bool AcceptedProfile(uint32_t p) {
    return p == 66 || p == 77 || p == 88 || p == 100 || p == 118 || p == 128;
}

// Values of the VUI that the two-view defaults depend on.
struct VuiMemory {
    // Both stay 0 when the VUI lacks them, which makes the hint in ReadMvcExtension come out
    // false.
    uint32_t num_units_in_tick_low = 0;
    uint32_t nal_initial_cpb_removal_delay_length_minus1 = 0;
};

// Sixteen leading zero bits mean an Exp-Golomb code of at least 33 bits, that is a value of 65535
// or more; those go to the long reader. Bit rates and buffer sizes can be that large.
uint32_t ReadUeMaybeLong(StreamReader* r) {
    return EG::PeekBits(r, 16) == 0 ? EG::ReadUeLong(r) : EG::ReadUe(r);
}

// hrd_parameters() of clause E.1.2, values dropped. false when cpb_cnt is out of range.
bool SkipHrd(StreamReader* r, uint32_t* initial_delay_length_minus1) {
    uint32_t cpb_cnt_minus1 = EG::ReadUe(r);
    // The count bounds the loop below: 31 gives 32 passes and is accepted, 32 is refused.
    if (cpb_cnt_minus1 >= kMaxCpbCount) return false;
    EG::ReadBits(4, r);  // bit_rate_scale
    EG::ReadBits(4, r);  // cpb_size_scale
    for (uint32_t i = 0; i <= cpb_cnt_minus1; ++i) {
        ReadUeMaybeLong(r);  // bit_rate_value_minus1
        ReadUeMaybeLong(r);  // cpb_size_value_minus1
        EG::ReadBit(r);      // cbr_flag
    }
    *initial_delay_length_minus1 = EG::ReadBits(5, r);
    // Dropped, but they must be consumed so that the flags after the HRD block are read from the
    // right bits.
    EG::ReadBits(5, r);  // cpb_removal_delay_length_minus1
    EG::ReadBits(5, r);  // dpb_output_delay_length_minus1
    EG::ReadBits(5, r);  // time_offset_length
    return true;
}

// The VUI's overscan information and the start of its video signal type: true when the
// signal type is present (its colour description flag is next).
bool ReadVideoSignalType(StreamReader* r, uint32_t* video_full_range_flag) {
    // The inner read happens only when the first flag is 1, as the second flag is coded only then.
    if (EG::ReadBit(r)) EG::ReadBit(r);  // overscan_info_present_flag, overscan_appropriate
    // On this path video_full_range_flag keeps what the caller put there.
    if (!EG::ReadBit(r)) return false;   // video_signal_type_present_flag
    EG::ReadBits(3, r);                  // video_format
    *video_full_range_flag = EG::ReadBit(r);
    return true;
}

// The rest of vui_parameters() after the aspect ratio (clause E.1.1), read through in
// two-view mode only. false on a value that bounds a loop out of range.
bool SkipVuiRest(StreamReader* r, VuiMemory* mem, uint32_t* video_full_range_flag) {
    // The && matters: the colour description flag exists only when the signal type is present, so
    // otherwise no bit may be taken for it.
    if (ReadVideoSignalType(r, video_full_range_flag) && EG::ReadBit(r))
        EG::ReadBits(16, r), EG::ReadBits(8, r);  // colour description
    if (EG::ReadBit(r)) {                         // chroma_loc_info_present_flag
        EG::ReadUe(r);
        EG::ReadUe(r);
    }
    if (EG::ReadBit(r)) {  // timing_info_present_flag
        // The 32-bit tick and time scale are read as 16-bit halves. Only the low half of the tick
        // is kept, so 65537 is remembered as 1.
        EG::ReadBits(16, r);
        mem->num_units_in_tick_low = EG::ReadBits(16, r);
        EG::ReadBits(16, r);  // time_scale
        EG::ReadBits(16, r);
        EG::ReadBit(r);  // fixed_frame_rate_flag
    }
    uint32_t nal_hrd = EG::ReadBit(r);
    if (nal_hrd && !SkipHrd(r, &mem->nal_initial_cpb_removal_delay_length_minus1)) return false;
    uint32_t vcl_hrd = EG::ReadBit(r);
    uint32_t unused;
    // The VCL block's delay length goes to a throwaway variable, so only the NAL block's can
    // influence the view defaults.
    if (vcl_hrd && !SkipHrd(r, &unused)) return false;
    // Coded once for both HRD blocks, and absent when neither is present.
    if (nal_hrd || vcl_hrd) EG::ReadBit(r);  // low_delay_hrd_flag
    EG::ReadBit(r);                          // pic_struct_present_flag
    if (EG::ReadBit(r)) {                    // bitstream_restriction_flag
        EG::ReadBit(r);                      // motion_vectors_over_pic_boundaries_flag
        for (int i = 0; i < 6; ++i) EG::ReadUe(r);
    }
    return true;
}

// Stands in for an extension that cannot be used as read: views 0 and 1, with one anchor reference
// for view 1. The non-anchor count is the caller's choice because it depends on how much is known
// at that point.
void TakeViewDefaults(MvcViewInfo* mvc, uint32_t num_non_anchor_refs_l0) {
    mvc->num_views = 2;
    mvc->view_id[0] = 0;
    mvc->view_id[1] = 1;
    mvc->num_anchor_refs_l0 = 1;
    mvc->num_non_anchor_refs_l0 = num_non_anchor_refs_l0;
}

// The part of seq_parameter_set_mvc_extension() (clause G.7.3.2.1.4) that decides the
// inter-view references of view 1. false when a count is out of range.
bool ReadMvcExtension(StreamReader* r, MvcViewInfo* mvc, const VuiMemory& mem) {
    uint32_t bit_equal_to_one = EG::ReadBit(r);
    uint32_t num_views_minus1 = EG::ReadUe(r);
    if (bit_equal_to_one != 1 || num_views_minus1 != 1) {
        // A stream that does not describe exactly two views is accepted with defaults instead of
        // refused. The timing values then decide whether non-anchor pictures get an inter-view
        // reference: a low tick half of 1001 with a delay length of 0 gives 0 references, a low
        // half of 1002 gives 1.
        bool hint = mem.num_units_in_tick_low > 1001 ||
                    mem.nal_initial_cpb_removal_delay_length_minus1 >= 1;
        TakeViewDefaults(mvc, hint ? 1 : 0);
        return true;
    }
    mvc->num_views = 2;
    mvc->view_id[0] = EG::ReadUe(r);
    mvc->view_id[1] = EG::ReadUe(r);
    // Equal ids cannot tell two views apart, so the coded ids are replaced by 0 and 1.
    if (mvc->view_id[0] == mvc->view_id[1]) {
        TakeViewDefaults(mvc, 1);
        return true;
    }
    mvc->num_anchor_refs_l0 = EG::ReadUe(r);
    if (mvc->num_anchor_refs_l0 > kMaxViewRefs) return false;
    // The reference ids are dropped and only the counts kept: with two views, the other view is
    // the only possible reference.
    for (uint32_t j = 0; j < mvc->num_anchor_refs_l0; ++j) EG::ReadUe(r);
    mvc->num_anchor_refs_l1 = EG::ReadUe(r);
    if (mvc->num_anchor_refs_l1 > kMaxViewRefs) return false;
    // With two views a list can name at most one other view. Counts from 2 to 15 therefore fall
    // back to defaults, while larger ones have already failed.
    if (mvc->num_anchor_refs_l0 > 1 || mvc->num_anchor_refs_l1 > 1) {
        TakeViewDefaults(mvc, 1);
        return true;
    }
    for (uint32_t j = 0; j < mvc->num_anchor_refs_l1; ++j) EG::ReadUe(r);
    mvc->num_non_anchor_refs_l0 = EG::ReadUe(r);
    if (mvc->num_non_anchor_refs_l0 > kMaxViewRefs) return false;
    for (uint32_t j = 0; j < mvc->num_non_anchor_refs_l0; ++j) EG::ReadUe(r);
    mvc->num_non_anchor_refs_l1 = EG::ReadUe(r);
    if (mvc->num_non_anchor_refs_l1 > kMaxViewRefs) return false;
    for (uint32_t j = 0; j < mvc->num_non_anchor_refs_l1; ++j) EG::ReadUe(r);
    EG::ReadUe(r);  // num_level_values_signalled_minus1
    return true;
}

}  // namespace

// Returns 0 or -1. Fields that the syntax leaves out keep what the record held, and a failure
// leaves the record partly written, so valid, set only at the end, marks a complete read.
int ReadSps(StreamReader* r, const SpsReadPolicy& policy, SpsRecord* sps, MvcViewInfo* mvc,
            SpsReadInfo* info) {
    SpsReadInfo unused_info;
    if (!info) info = &unused_info;
    *info = SpsReadInfo{};
    const bool checks = policy.decoder_checks;
    MvcViewInfo one_view{};
    // Local substitutes for null info and mvc let the code below write to both without testing
    // them.
    if (!mvc) mvc = &one_view;
    const bool mvc_mode = mvc->mvc_mode != 0;

    // 1. Profile, constraint flags, level, id.
    sps->profile_idc = EG::ReadBits(8, r);
    sps->constraint_set0_flag = EG::ReadBit(r);
    sps->constraint_set1_flag = EG::ReadBit(r);
    sps->constraint_set2_flag = EG::ReadBit(r);
    sps->constraint_set3_flag = EG::ReadBit(r);
    EG::ReadBit(r);                          // constraint_set4_flag
    EG::ReadBit(r);                          // constraint_set5_flag
    uint32_t reserved = EG::ReadBits(2, r);  // reserved_zero_2bits
    sps->level_idc = EG::ReadBits(8, r);
    uint32_t id = EG::ReadUe(r);
    // Without decoder checks the id is stored as read, so such a caller must range check it before
    // using it as an index.
    if (checks && id >= kMaxSpsCount) return -1;
    sps->seq_parameter_set_id = id;

    // 2, 3.
    sps->chroma_format_idc = 1;
    // Two-view mode stores id 0 whatever the stream carried, and does not test the reserved bits.
    if (mvc_mode) {
        mvc->num_views = 2;
        sps->seq_parameter_set_id = 0;
    } else if (checks && reserved != 0) {
        return -1;
    }
    // Refused under every policy. It comes before the profile-dependent fields, as their layout
    // follows from the profile.
    if (!AcceptedProfile(sps->profile_idc)) return -1;

    // 4. High profiles: chroma format, bit depths, scaling matrices.
    if (sps->profile_idc == 100 || sps->profile_idc == 118 || sps->profile_idc == 128) {
        sps->chroma_format_idc = EG::ReadUe(r);
        sps->bit_depth_luma_minus8 = EG::ReadUe(r);
        sps->bit_depth_chroma_minus8 = EG::ReadUe(r);
        if (checks && (sps->chroma_format_idc > 1 || sps->bit_depth_luma_minus8 != 0 ||
                       sps->bit_depth_chroma_minus8 != 0)) {
            TraceLog(3,
                     "[SW] DecodeSPS: chroma_format_idc=%u, bit depth %u/%u not supported "
                     "(8-bit 4:2:0 or monochrome only)",
                     sps->chroma_format_idc, sps->bit_depth_luma_minus8 + 8,
                     sps->bit_depth_chroma_minus8 + 8);
            return -1;
        }
        sps->qpprime_y_zero_transform_bypass_flag = EG::ReadBit(r);
        sps->seq_scaling_matrix_present_flag = EG::ReadBit(r);
        if (sps->seq_scaling_matrix_present_flag)
            ReadScalingLists(r, 8, sps->seq_scaling_list_present_flag, sps->scaling_list_4x4,
                             sps->scaling_list_8x8, sps->use_default_scaling_matrix_flag);
    }

    // 5. Frame numbers and picture order count.
    sps->log2_max_frame_num_minus4 = EG::ReadUe(r);
    if (checks && sps->log2_max_frame_num_minus4 > kMaxLog2Minus4) return -1;
    sps->pic_order_cnt_type = EG::ReadUe(r);
    // Type 2 has no further syntax, so it passes through neither branch.
    if (sps->pic_order_cnt_type == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = EG::ReadUe(r);
        if (checks && sps->log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4) return -1;
    } else if (sps->pic_order_cnt_type == 1) {
        sps->delta_pic_order_always_zero_flag = EG::ReadBit(r);
        sps->offset_for_non_ref_pic = EG::ReadSeLong(r);
        sps->offset_for_top_to_bottom_field = EG::ReadSeLong(r);
        uint32_t n = EG::ReadUe(r);
        // Tested under every policy because n bounds the writes to offset_for_ref_frame. The
        // stored count is cleared too, so the record does not keep an older count after the
        // failure.
        if (n > kMaxPocCycleLength) {
            sps->num_ref_frames_in_pic_order_cnt_cycle = 0;
            return -1;
        }
        sps->num_ref_frames_in_pic_order_cnt_cycle = n;
        for (uint32_t i = 0; i < n; ++i) sps->offset_for_ref_frame[i] = EG::ReadSeLong(r);
    }

    // 6. References and picture size.
    sps->num_ref_frames = EG::ReadUe(r);
    if (sps->num_ref_frames > kMaxRefFrames) return -1;
    // Baseline with more than three reference frames is relabelled 88, which also lets it past the
    // field test below. With checks on, 66 with 4 references and frame_mbs_only_flag 0 is read on,
    // while with 3 it is refused.
    if (checks && sps->num_ref_frames > 3 && sps->profile_idc == 66) sps->profile_idc = 88;
    sps->gaps_in_frame_num_value_allowed_flag = EG::ReadBit(r);
    sps->pic_width_in_mbs_minus1 = EG::ReadUe(r);
    sps->pic_height_in_map_units_minus1 = EG::ReadUe(r);
    // Set before the remaining refusals, so a caller can learn that the size fields were read even
    // when the result is -1.
    info->size_read = !EG::Overrun(r);
    sps->frame_mbs_only_flag = EG::ReadBit(r);
    if (!sps->frame_mbs_only_flag) {
        if (sps->profile_idc == 66) {
            // Lets the caller tell this refusal from the others, which all return -1 as well.
            info->fields_in_baseline = 1;
            return -1;
        }
        sps->mb_adaptive_frame_field_flag = EG::ReadBit(r);
    }
    // Widened before adding 1, so a value at the top of the 32-bit range cannot wrap to a width of
    // 0 and pass the size check.
    const uint64_t width_mbs = uint64_t(sps->pic_width_in_mbs_minus1) + 1;
    // Map units are field-sized when frame_mbs_only_flag is 0: a coded 33 then means 34 units and
    // 68 macroblock rows, or 1088 lines.
    const uint64_t frame_height_mbs =
        (2 - uint64_t(sps->frame_mbs_only_flag)) * (uint64_t(sps->pic_height_in_map_units_minus1) + 1);
    if (checks && (width_mbs > kMaxPicWidthInMbs || frame_height_mbs > kMaxFrameHeightInMbs)) {
        TraceLog(3, "[SW] DecodeSPS: picture of %llu x %llu macroblocks is larger than %u x %u",
                 (unsigned long long)width_mbs, (unsigned long long)frame_height_mbs,
                 kMaxPicWidthInMbs, kMaxFrameHeightInMbs);
        return -1;
    }

    // 7.
    if (checks)
        TraceLog(4, "[SW] DecodeSPS.profile_idc=%d,ref_num=%d,width_mbs=%d,height_mbs=%d,frame_only=%d,MBAFF=%d",
                 int(sps->profile_idc), int(sps->num_ref_frames), int(width_mbs),
                 int(sps->pic_height_in_map_units_minus1 + 1), int(sps->frame_mbs_only_flag),
                 int(sps->mb_adaptive_frame_field_flag));

    // 8. Cropping. The crop window must leave at least one sample in each direction
    // (4:2:0: crop units of 2 columns and 2 or 4 rows).
    sps->direct_8x8_inference_flag = EG::ReadBit(r);
    sps->frame_cropping_flag = EG::ReadBit(r);
    if (sps->frame_cropping_flag) {
        sps->frame_crop_left_offset = EG::ReadUe(r);
        sps->frame_crop_right_offset = EG::ReadUe(r);
        sps->frame_crop_top_offset = EG::ReadUe(r);
        sps->frame_crop_bottom_offset = EG::ReadUe(r);
        // Summed in 64 bits so that huge offsets cannot wrap to a small crop. For 1088 coded lines
        // shown as 1080, a bottom offset of 4 in a frame-only stream gives 2 * 1 * 4 = 8 lines;
        // with fields allowed, an offset of 2 gives the same 8.
        uint64_t crop_x = 2 * (uint64_t(sps->frame_crop_left_offset) + sps->frame_crop_right_offset);
        uint64_t crop_y = 2 * (2 - uint64_t(sps->frame_mbs_only_flag)) *
                          (uint64_t(sps->frame_crop_top_offset) + sps->frame_crop_bottom_offset);
        if (checks && (crop_x >= 16 * width_mbs || crop_y >= 16 * frame_height_mbs)) {
            TraceLog(3, "[SW] DecodeSPS: cropping leaves no picture");
            return -1;
        }
    }
    sps->vui_parameters_present_flag = EG::ReadBit(r);
    // Square samples remain the answer when the VUI has no aspect ratio or its idc lies beyond the
    // limits below.
    sps->sar_width = 1;
    sps->sar_height = 1;

    // 9. VUI: the aspect ratio; the rest only in two-view mode.
    VuiMemory mem;
    if (sps->vui_parameters_present_flag) {
        if (EG::ReadBit(r)) {  // aspect_ratio_info_present_flag
            sps->aspect_ratio_idc = EG::ReadBits(8, r);
            if (sps->aspect_ratio_idc == kExtendedSar) {
                sps->sar_width = EG::ReadBits(16, r);
                sps->sar_height = EG::ReadBits(16, r);
            } else if (sps->aspect_ratio_idc < policy.sample_aspect_idcs &&
                       sps->aspect_ratio_idc < kSampleAspectIdcs) {
                // Both limits apply: the policy may accept fewer idcs than the table has, and the
                // table size keeps the index in bounds if it accepts more.
                sps->sar_width = kSampleAspectTable[sps->aspect_ratio_idc].width;
                sps->sar_height = kSampleAspectTable[sps->aspect_ratio_idc].height;
            }
        }
        // The extension starts after the VUI, so two-view mode must walk all of it. Otherwise
        // reading can stop at the signal type, as nothing behind it is used.
        if (mvc_mode) {
            if (!SkipVuiRest(r, &mem, &info->video_full_range_flag)) return -1;
        } else if (policy.video_signal_type) {
            ReadVideoSignalType(r, &info->video_full_range_flag);
        }
    }
    // One test covers every read so far; values taken past the end are never marked valid.
    if (EG::Overrun(r)) return -1;

    // 10, 11. The two-view extension of a subset SPS. Outside two-view mode its values
    // are not used, and it is read from wherever the skipped VUI left the reader.
    if (sps->profile_idc == 118 || sps->profile_idc == 128) {
        bool ok = ReadMvcExtension(r, mvc, mem);
        // A bad or truncated extension fails the set only in two-view mode; a single-view caller
        // can still use the base fields.
        if (mvc_mode && (!ok || EG::Overrun(r))) return -1;
    }
    sps->valid = 1;
    // Overrides the two views that ReadMvcExtension may just have written.
    if (!mvc_mode) mvc->num_views = 1;
    return 0;
}

// Sets up the reader over the unit's payload first; a unit it cannot be set up for gives -1 with
// the record untouched.
int DecodeSpsUnit(const uint8_t* unit, uint32_t payload_length, SpsRecord* sps, MvcViewInfo* mvc) {
    StreamReader r;
    if (!InitRbspReader(unit, payload_length, &r)) return -1;
    return DecodeSPS(&r, sps, mvc);
}

int DecodeSPS(StreamReader* r, SpsRecord* sps, MvcViewInfo* mvc) {
    // The 14 admits aspect ratio idcs 0 to 13 from the table. No read info is requested, so
    // ReadSps fills its own local copy.
    return ReadSps(r, SpsReadPolicy{true, false, 14}, sps, mvc, nullptr);
}
