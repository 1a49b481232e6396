/*
 * Turns SPS syntax structures into NAL units, parses them, and checks the answer, the stored
 * record, the view information and the log lines. Most tests take a default SpsSyntax, which is
 * valid as it stands, change a few fields and pass it to Decode, which writes the unit with
 * SpsUnit and parses it with DecodeSpsUnit. The ReadSps test goes one layer lower: it sets up the
 * bit reader itself and runs the same bytes under two policies, through ReadWithPolicy. An answer
 * of 0 means the set was accepted and -1 that it was refused.
 */
#include "h264/sps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/nal_reader.h"
#include "support/param_set_writer.h"
#include "support/scoped_trace.h"

namespace {

// The answer and both outputs of one parse, kept together so that a test can also look at what a
// refused set left behind.
struct Decoded {
    int result;
    SpsRecord sps;
    MvcViewInfo mvc;
};

// The outputs start zeroed, so a valid flag of 0 after a refusal shows that the parser did not set
// it. mvc_mode is an input inside an otherwise output structure and has to be set before the call.
// Type 7 is a plain SPS and 15 a subset SPS.
Decoded Decode(const SpsSyntax& s, uint32_t mvc_mode = 0, uint8_t type = 7) {
    Decoded d{};
    d.mvc.mvc_mode = mvc_mode;
    std::vector<uint8_t> unit = SpsUnit(s, type);
    d.result = DecodeSpsUnit(unit.data(), uint32_t(unit.size()), &d.sps, &d.mvc);
    return d;
}

TEST(DecodeSPS, ReadsEveryFieldOfAHighProfileSet) {
    SpsSyntax s;
    // The six flags form one field with constraint_set0 as its highest bit: 0x20 is set 0, 0x10 is
    // set 1, and 0x01 is set 5.
    s.constraint_flags = 0x30;  // constraint_set0 and 1
    s.level_idc = 31;
    s.seq_parameter_set_id = 31;
    s.log2_max_frame_num_minus4 = 12;
    // The offsets below are part of the syntax for type 1 only; type 0 carries the length of
    // pic_order_cnt_lsb in their place.
    s.pic_order_cnt_type = 1;
    s.delta_pic_order_always_zero_flag = 0;
    s.offset_for_non_ref_pic = -7;
    s.offset_for_top_to_bottom_field = 3;
    s.offset_for_ref_frame = {5, -5, 1000};
    s.max_num_ref_frames = 16;
    s.gaps_in_frame_num_value_allowed_flag = 1;
    s.pic_width_in_mbs_minus1 = 255;  // the widest and tallest accepted picture
    // With frame_mbs_only_flag 0 a map unit covers two macroblock rows, so 128 map units make a
    // frame 256 rows tall, the same limit as the width.
    s.pic_height_in_map_units_minus1 = 127;
    s.frame_mbs_only_flag = 0;
    s.mb_adaptive_frame_field_flag = 1;
    // H.264 requires this flag to be 1 whenever frame_mbs_only_flag is 0.
    s.direct_8x8_inference_flag = 1;
    s.frame_cropping_flag = 1;
    // The order is left, right, top, bottom. Four different values make a swapped pair visible in
    // the checks of the left and bottom offsets.
    s.crop[0] = 1, s.crop[1] = 2, s.crop[2] = 3, s.crop[3] = 4;
    s.vui_parameters_present_flag = 1;
    s.aspect_ratio_info_present_flag = 1;
    // 255 is Extended_SAR, the one value after which sar_width and sar_height are present in the
    // stream.
    s.aspect_ratio_idc = 255;
    s.sar_width = 4000;
    s.sar_height = 3001;
    Decoded d = Decode(s);
    ASSERT_EQ(d.result, 0);
    const SpsRecord& r = d.sps;
    EXPECT_EQ(r.valid, 1u);
    EXPECT_EQ(r.profile_idc, 100u);
    EXPECT_EQ(r.constraint_set0_flag, 1u);
    EXPECT_EQ(r.constraint_set1_flag, 1u);
    EXPECT_EQ(r.constraint_set2_flag, 0u);
    EXPECT_EQ(r.level_idc, 31u);
    EXPECT_EQ(r.seq_parameter_set_id, 31u);
    EXPECT_EQ(r.chroma_format_idc, 1u);
    EXPECT_EQ(r.log2_max_frame_num_minus4, 12u);
    EXPECT_EQ(r.pic_order_cnt_type, 1u);
    EXPECT_EQ(r.offset_for_non_ref_pic, -7);
    EXPECT_EQ(r.offset_for_top_to_bottom_field, 3);
    EXPECT_EQ(r.num_ref_frames_in_pic_order_cnt_cycle, 3u);
    // The last entry of the cycle shows that all three offsets were read in step, negative one
    // included.
    EXPECT_EQ(r.offset_for_ref_frame[2], 1000);
    EXPECT_EQ(r.num_ref_frames, 16u);
    EXPECT_EQ(r.gaps_in_frame_num_value_allowed_flag, 1u);
    EXPECT_EQ(r.pic_width_in_mbs_minus1, 255u);
    EXPECT_EQ(r.pic_height_in_map_units_minus1, 127u);
    EXPECT_EQ(r.frame_mbs_only_flag, 0u);
    EXPECT_EQ(r.mb_adaptive_frame_field_flag, 1u);
    EXPECT_EQ(r.frame_cropping_flag, 1u);
    EXPECT_EQ(r.frame_crop_left_offset, 1u);
    EXPECT_EQ(r.frame_crop_bottom_offset, 4u);
    EXPECT_EQ(r.vui_parameters_present_flag, 1u);
    EXPECT_EQ(r.aspect_ratio_idc, 255u);
    EXPECT_EQ(r.sar_width, 4000u);
    EXPECT_EQ(r.sar_height, 3001u);
    EXPECT_EQ(r.reserved_vui_word, 0u);
    EXPECT_EQ(d.mvc.num_views, 1u);
}

// Refusals and accepted limits. Each case edits the default (valid) High-profile set.
TEST(DecodeSPS, RefusesWhatCannotBeDecodedAndAcceptsTheLimits) {
    using Edit = std::function<void(SpsSyntax&)>;
    // The default picture is 11 x 9 macroblocks, 176 x 144 samples. A horizontal crop unit is two
    // columns, so 88 units span the width: 87 leave one pair, 44 + 44 leave nothing. With
    // frame_mbs_only_flag 0, 129 map units are 258 macroblock rows, over the limit of 256. A width
    // of 0xFFFFFFFE + 1 macroblocks wraps in 32 bits when multiplied by 16, and must still be
    // refused.
    struct Case {
        const char* what;
        Edit edit;
        int result;
        // clang-format off
    } cases[] = {
        {"constraint_set5_flag set", [](SpsSyntax& s) { s.constraint_flags = 0x01; }, 0},
        {"constraint_set4 and 5 set", [](SpsSyntax& s) { s.constraint_flags = 0x03; }, 0},
        {"reserved_zero_2bits not zero", [](SpsSyntax& s) { s.reserved_zero_2bits = 1; }, -1},
        {"profile 110", [](SpsSyntax& s) { s.profile_idc = 110; }, -1},
        {"profile 44", [](SpsSyntax& s) { s.profile_idc = 44; }, -1},
        {"id 31", [](SpsSyntax& s) { s.seq_parameter_set_id = 31; }, 0},
        {"id 32", [](SpsSyntax& s) { s.seq_parameter_set_id = 32; }, -1},
        {"monochrome", [](SpsSyntax& s) { s.chroma_format_idc = 0; }, 0},
        {"4:2:2", [](SpsSyntax& s) { s.chroma_format_idc = 2; }, -1},
        {"4:4:4", [](SpsSyntax& s) { s.chroma_format_idc = 3; }, -1},
        {"10-bit luma", [](SpsSyntax& s) { s.bit_depth_luma_minus8 = 2; }, -1},
        {"9-bit chroma", [](SpsSyntax& s) { s.bit_depth_chroma_minus8 = 1; }, -1},
        {"log2_max_frame_num 16", [](SpsSyntax& s) { s.log2_max_frame_num_minus4 = 12; }, 0},
        {"log2_max_frame_num 17", [](SpsSyntax& s) { s.log2_max_frame_num_minus4 = 13; }, -1},
        {"log2_max_poc_lsb 16", [](SpsSyntax& s) { s.log2_max_pic_order_cnt_lsb_minus4 = 12; }, 0},
        {"log2_max_poc_lsb 17", [](SpsSyntax& s) { s.log2_max_pic_order_cnt_lsb_minus4 = 13; }, -1},
        {"poc cycle of 255",
         [](SpsSyntax& s) { s.pic_order_cnt_type = 1; s.offset_for_ref_frame.assign(255, -1); }, 0},
        {"poc cycle of 256",
         [](SpsSyntax& s) { s.pic_order_cnt_type = 1; s.offset_for_ref_frame.assign(256, 1); }, -1},
        {"poc cycle length beyond the data",
         [](SpsSyntax& s) { s.pic_order_cnt_type = 1; s.cycle_length_override = 200; }, -1},
        {"16 reference frames", [](SpsSyntax& s) { s.max_num_ref_frames = 16; }, 0},
        {"17 reference frames", [](SpsSyntax& s) { s.max_num_ref_frames = 17; }, -1},
        {"257 macroblocks wide", [](SpsSyntax& s) { s.pic_width_in_mbs_minus1 = 256; }, -1},
        {"256 macroblocks tall", [](SpsSyntax& s) { s.pic_height_in_map_units_minus1 = 255; }, 0},
        {"257 macroblocks tall", [](SpsSyntax& s) { s.pic_height_in_map_units_minus1 = 256; }, -1},
        {"field sequence 258 frame rows",
         [](SpsSyntax& s) { s.frame_mbs_only_flag = 0; s.pic_height_in_map_units_minus1 = 128; }, -1},
        {"width that overflows 32 bits",
         [](SpsSyntax& s) { s.pic_width_in_mbs_minus1 = 0xFFFFFFFEu; }, -1},
        {"crop leaving one column pair",
         [](SpsSyntax& s) { s.frame_cropping_flag = 1; s.crop[0] = 87; }, 0},
        {"crop of the whole width",
         [](SpsSyntax& s) { s.frame_cropping_flag = 1; s.crop[0] = 44; s.crop[1] = 44; }, -1},
        {"crop of the whole field height",
         [](SpsSyntax& s) {
             // Clearing this flag doubles both sides of the sum: the 9 map units become 18
             // macroblock rows, 18 * 16 = 288, and the vertical crop unit grows from 2 rows to 4,
             // 72 * 4 = 288. In a frame-only set the same 9 units would be 144 rows.
             s.frame_mbs_only_flag = 0;
             s.frame_cropping_flag = 1;
             s.crop[2] = 72;  // 4-row units: 288 rows of 18 frame macroblock rows
         }, -1},
        {"poc type 3 is read and left to activation", [](SpsSyntax& s) { s.pic_order_cnt_type = 3; }, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh set for each case keeps one edit from leaking into the next, so a refusal can
        // only come from the field the case names.
        SpsSyntax s;
        c.edit(s);
        Decoded d = Decode(s);
        EXPECT_EQ(d.result, c.result) << c.what;
        // The valid flag has to agree with the answer, because code that holds only the record has
        // nothing else to tell a refused set by.
        EXPECT_EQ(d.sps.valid, c.result == 0 ? 1u : 0u) << c.what;
    }
}

// Profile 66 with more than three reference frames is stored as 88. The check against field coding
// goes by that stored profile: {66, 4, 0} is accepted as 88, while {66, 3, 0} stays Baseline and
// is refused. Profile 77 with five references keeps its number, so the count alone does not change
// a profile.
TEST(DecodeSPS, BaselineWithMoreThanThreeReferencesIsStoredAsExtended) {
    struct Case {
        uint32_t profile, refs, frame_mbs_only;
        int result;
        uint32_t stored_profile;
        // clang-format off
    } cases[] = {
        {66, 3, 1, 0, 66}, {66, 4, 1, 0, 88}, {66, 4, 0, 0, 88},  // then field coding is allowed
        {66, 3, 0, -1, 0}, {77, 5, 0, 0, 77},
    };
    // clang-format on
    for (const Case& c : cases) {
        SpsSyntax s;
        s.profile_idc = c.profile;
        s.max_num_ref_frames = c.refs;
        s.frame_mbs_only_flag = c.frame_mbs_only;
        Decoded d = Decode(s);
        EXPECT_EQ(d.result, c.result) << c.profile << " " << c.refs;
        // The stored profile of a refused set is not compared; the 0 in its row only fills the
        // column.
        if (c.result == 0) {
            EXPECT_EQ(d.sps.profile_idc, c.stored_profile);
            EXPECT_EQ(d.sps.chroma_format_idc, 1u);  // not read below High
        }
    }
}

// An absent VUI or absent ratio is stored as idc 0 with 1:1, but an idc of 0 that is coded gives
// 0:1, so the two can be told apart. Values 1 to 13 come from Table E-1, such as 12:11 for 2. 14
// lies beyond the decoder's part of the table and falls back to 1:1 while the idc itself is kept.
// 255 takes the coded pair.
TEST(DecodeSPS, SampleAspectRatio) {
    struct Case {
        uint32_t vui, present, idc, w, h;
        uint32_t want_idc, want_w, want_h;
        // clang-format off
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 1, 1},       {1, 0, 0, 0, 0, 0, 1, 1},
        {1, 1, 0, 0, 0, 0, 0, 1},       {1, 1, 1, 0, 0, 1, 1, 1},
        {1, 1, 2, 0, 0, 2, 12, 11},     {1, 1, 13, 0, 0, 13, 160, 99},
        {1, 1, 14, 0, 0, 14, 1, 1},     {1, 1, 255, 64, 45, 255, 64, 45},
    };
    // clang-format on
    for (const Case& c : cases) {
        SpsSyntax s;
        s.vui_parameters_present_flag = c.vui;
        s.aspect_ratio_info_present_flag = c.present;
        s.aspect_ratio_idc = c.idc;
        s.sar_width = c.w;
        s.sar_height = c.h;
        Decoded d = Decode(s);
        ASSERT_EQ(d.result, 0) << c.idc;
        EXPECT_EQ(d.sps.aspect_ratio_idc, c.want_idc);
        EXPECT_EQ(d.sps.sar_width, c.want_w) << c.idc;
        EXPECT_EQ(d.sps.sar_height, c.want_h) << c.idc;
    }
}

// Each scaling value is the previous one plus a delta, starting from 8 and taken modulo 256.
// Values arrive in zig-zag order and are stored at column * 4 + row for a 4x4 list. Lists 0 to 5
// are 4x4; list 6 is the first 8x8 list and lands in scaling_list_8x8[0].
TEST(DecodeSPS, ScalingListsAtColumnMajorPositions) {
    SpsSyntax s;
    s.seq_scaling_matrix_present_flag = true;
    // List 0: deltas make the zig-zag values 8+1, +1, ... (9, 10, 11, ...).
    s.lists[0].present = true;
    // The sixteen values run from 9 to 8 + 16 = 24, and the last one, zig-zag index 15, is also
    // position 15.
    s.lists[0].delta_scale.assign(16, 1);
    // List 1: the first delta makes nextScale 0: use the default list.
    s.lists[1].present = true;
    // 8 - 8 = 0 ends the list at once, so this single delta is all the stream carries for it.
    s.lists[1].delta_scale = {-8};
    // List 3: nextScale 0 after two entries repeats the last value (clause 7.3.2.1.1.1).
    s.lists[3].present = true;
    // 8 + 4 = 12, 12 + 8 = 20, 20 - 20 = 0. The third delta ends the list and the other positions
    // repeat 20. The zero does not come first, so the default-matrix flag has to stay 0.
    s.lists[3].delta_scale = {4, 8, -20};
    // List 6 (8x8 intra): wrap-around modulo 256.
    s.lists[6].present = true;
    // Zero deltas carry the first value through the other 63 entries, so all positions can be
    // compared with 255 whatever their order.
    s.lists[6].delta_scale.assign(64, 0);
    s.lists[6].delta_scale[0] = -9;  // 8 - 9 + 256 = 255
    Decoded d = Decode(s);
    ASSERT_EQ(d.result, 0);
    const SpsRecord& r = d.sps;
    EXPECT_EQ(r.seq_scaling_matrix_present_flag, 1u);
    EXPECT_EQ(r.seq_scaling_list_present_flag[0], 1u);
    EXPECT_EQ(r.seq_scaling_list_present_flag[2], 0u);
    // Zig-zag index 1 is column 1 row 0 (position 4), index 2 column 0 row 1 (position 1).
    EXPECT_EQ(r.scaling_list_4x4[0][0], 9);
    EXPECT_EQ(r.scaling_list_4x4[0][4], 10);
    EXPECT_EQ(r.scaling_list_4x4[0][1], 11);
    EXPECT_EQ(r.scaling_list_4x4[0][15], 24);
    EXPECT_EQ(r.use_default_scaling_matrix_flag[0], 0u);
    EXPECT_EQ(r.use_default_scaling_matrix_flag[1], 1u);
    EXPECT_EQ(r.scaling_list_4x4[3][0], 12);
    EXPECT_EQ(r.scaling_list_4x4[3][4], 20);
    EXPECT_EQ(r.scaling_list_4x4[3][1], 20);
    EXPECT_EQ(r.scaling_list_4x4[3][15], 20);
    EXPECT_EQ(r.use_default_scaling_matrix_flag[3], 0u);
    for (int pos = 0; pos < 64; ++pos) ASSERT_EQ(r.scaling_list_8x8[0][pos], 255) << pos;
}

TEST(DecodeSPS, TruncatedUnitsAreRefused) {
    SpsSyntax s;
    s.vui_parameters_present_flag = 1;
    s.aspect_ratio_info_present_flag = 1;
    s.aspect_ratio_idc = 255;
    // The extended ratio adds 32 bits to the VUI, so the cuts below fall inside VUI fields as well
    // as inside the fields before them.
    s.sar_width = 0xFFFF;
    s.sar_height = 0xFFFF;
    std::vector<uint8_t> unit = SpsUnit(s);
    // The longest cut tried is two bytes short of the whole unit. With just the last byte gone
    // every field might still be complete, since that byte can hold nothing but trailing bits.
    for (size_t len = 2; len + 1 < unit.size(); ++len) {
        SpsRecord r{};
        MvcViewInfo mvc{};
        EXPECT_EQ(DecodeSpsUnit(unit.data(), uint32_t(len), &r, &mvc), -1) << len;
    }
    // The whole unit is accepted, which ties the refusals above to the length alone. These calls
    // also show that the view information may be null. A length of 1 is the NAL header with no
    // payload and is refused.
    SpsRecord r{};
    EXPECT_EQ(DecodeSpsUnit(unit.data(), uint32_t(unit.size()), &r, nullptr), 0);
    EXPECT_EQ(DecodeSpsUnit(unit.data(), 1, &r, nullptr), -1);
}

// Two-view mode: the SPS id is forced to 0, the VUI is read through, and the subset
// SPS's extension sets the inter-view counts of view 1.
TEST(DecodeSPS, TwoViewExtension) {
    SpsSyntax base;
    base.seq_parameter_set_id = 3;
    base.reserved_zero_2bits = 2;  // not refused in two-view mode
    // In two-view mode a plain SPS already reports two views, before any subset SPS has been read.
    Decoded b = Decode(base, 1);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.sps.seq_parameter_set_id, 0u);
    EXPECT_EQ(b.mvc.num_views, 2u);

    // The defaults are view id 1 and one list-0 reference for anchor pictures. They replace the
    // coded extension when the two ids are equal, when there is more than one anchor reference, or
    // when there are three views. In the two-view cases the non-anchor count is then 1 as well,
    // even where the stream coded none; with three views it is 1 only if the VUI gives the hint.
    struct Case {
        const char* what;
        std::function<void(SpsSyntax&)> edit;
        uint32_t view_id1, anchor_l0, anchor_l1, non_anchor_l0, non_anchor_l1;
        // clang-format off
    } cases[] = {
        {"explicit references", [](SpsSyntax&) {}, 1, 1, 0, 1, 0},
        {"view ids 0 and 5, no non-anchor references",
         [](SpsSyntax& s) { s.view_id = {0, 5}; s.non_anchor_refs_l0 = {}; }, 5, 1, 0, 0, 0},
        {"equal view ids take the defaults", [](SpsSyntax& s) { s.view_id = {2, 2}; }, 1, 1, 0, 1, 0},
        {"two anchor references take the defaults",
         [](SpsSyntax& s) { s.anchor_refs_l0 = {0, 0}; s.non_anchor_refs_l0 = {}; }, 1, 1, 0, 1, 0},
        {"three views: defaults, no hint in the VUI",
         [](SpsSyntax& s) { s.view_id = {0, 1, 2}; }, 1, 1, 0, 0, 0},
        {"three views: defaults, hint from the tick",
         [](SpsSyntax& s) {
             s.view_id = {0, 1, 2};
             // clang-format on
             s.vui_parameters_present_flag = 1;
             s.timing_info_present_flag = 1;
             // The timing information is the only VUI content added here, and this tick and scale
             // are enough to raise the non-anchor count from 0 to 1.
             s.num_units_in_tick = 1002;
             s.time_scale = 60000;
         },
         1, 1, 0, 1, 0},
        {"three views: defaults, hint from the HRD",
         [](SpsSyntax& s) {
             s.view_id = {0, 1, 2};
             s.vui_parameters_present_flag = 1;
             s.nal_hrd_parameters_present_flag = 1;
             // An Exp-Golomb code holds the value plus 1. 0x1FFFFFF + 1 is 2 to the power 25,
             // which takes 25 zeros, a one and 25 more bits, 51 in all. That is longer than a
             // 32-bit word, and the reader has to pass it exactly to stay in step with the fields
             // behind it.
             s.nal_hrd_bit_rate_value_minus1 = {70000, 0x1FFFFFF};  // a 25-zero code
             s.nal_hrd_initial_cpb_removal_delay_length_minus1 = 1;
             s.bitstream_restriction_flag = 1;
         },
         1, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SpsSyntax s;
        s.profile_idc = 118;
        // The extension comes after the VUI in the unit, so one misread VUI field would shift
        // everything read from it.
        s.write_mvc_extension = true;
        c.edit(s);
        // Mode 1 and type 15 are both needed: the last check of this test passes a subset SPS in
        // mode 0 and gets one view.
        Decoded d = Decode(s, 1, 15);
        ASSERT_EQ(d.result, 0) << c.what;
        EXPECT_EQ(d.mvc.num_views, 2u) << c.what;
        EXPECT_EQ(d.mvc.view_id[1], c.view_id1) << c.what;
        EXPECT_EQ(d.mvc.num_anchor_refs_l0, c.anchor_l0) << c.what;
        EXPECT_EQ(d.mvc.num_anchor_refs_l1, c.anchor_l1) << c.what;
        EXPECT_EQ(d.mvc.num_non_anchor_refs_l0, c.non_anchor_l0) << c.what;
        EXPECT_EQ(d.mvc.num_non_anchor_refs_l1, c.non_anchor_l1) << c.what;
    }

    // Outside two-view mode a subset SPS leaves one view.
    SpsSyntax s;
    s.profile_idc = 128;
    s.write_mvc_extension = true;
    Decoded d = Decode(s, 0, 15);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.mvc.num_views, 1u);
}

// What the parser logs: the accepted set at level 4 with the Part's line, the formats
// this decoder does not build and oversized pictures at level 3, other refusals nothing.
TEST(DecodeSPS, LogLines) {
    // width_mbs and height_mbs are the coded counts plus 1. The height is in map units: the MBAFF
    // case still logs 9, although its frame is 18 macroblock rows tall.
    struct Case {
        const char* what;
        std::function<void(SpsSyntax&)> edit;
        uint32_t level;  // 0: no line
        const char* text;
        // clang-format off
    } cases[] = {
        {"accepted", [](SpsSyntax& s) { s.profile_idc = 77; s.max_num_ref_frames = 3; }, 4,
         "[SW] DecodeSPS.profile_idc=77,ref_num=3,width_mbs=11,height_mbs=9,frame_only=1,MBAFF=0"},
        {"accepted MBAFF", [](SpsSyntax& s) { s.frame_mbs_only_flag = 0; s.mb_adaptive_frame_field_flag = 1; }, 4,
         "[SW] DecodeSPS.profile_idc=100,ref_num=1,width_mbs=11,height_mbs=9,frame_only=0,MBAFF=1"},
        {"4:2:2", [](SpsSyntax& s) { s.chroma_format_idc = 2; }, 3,
         "[SW] DecodeSPS: chroma_format_idc=2, bit depth 8/8 not supported (8-bit 4:2:0 or monochrome only)"},
        {"10-bit", [](SpsSyntax& s) { s.bit_depth_luma_minus8 = 2; }, 3,
         "[SW] DecodeSPS: chroma_format_idc=1, bit depth 10/8 not supported (8-bit 4:2:0 or monochrome only)"},
        {"too wide", [](SpsSyntax& s) { s.pic_width_in_mbs_minus1 = 300; }, 3,
         "[SW] DecodeSPS: picture of 301 x 9 macroblocks is larger than 256 x 256"},
        {"17 references", [](SpsSyntax& s) { s.max_num_ref_frames = 17; }, 0, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The recorder has to exist before Decode runs, and it ends with the case, so the line
        // count below belongs to this case alone.
        ScopedTrace trace;
        SpsSyntax s;
        c.edit(s);
        Decode(s);
        RecordingTrace& rec = trace.rec();
        // A case of level 0 must log nothing, and it leaves the loop here because there is no
        // first line to compare.
        if (!c.level) {
            EXPECT_TRUE(rec.lines.empty()) << c.what;
            continue;
        }
        // This has to stop the test on failure, since the next checks index the first line.
        ASSERT_EQ(rec.lines.size(), 1u) << c.what;
        EXPECT_EQ(rec.lines[0].level, c.level) << c.what;
        EXPECT_EQ(rec.lines[0].text, c.text) << c.what;
    }
}

// The decoder's policy, or the front end's (no decoder checks, the video signal type, all
// of Table E-1).
int ReadWithPolicy(const std::vector<uint8_t>& unit, bool decoder, SpsRecord* sps, SpsReadInfo* info) {
    StreamReader r;
    // -2 keeps a unit whose reader cannot be set up apart from the -1 of a set that ReadSps
    // refuses.
    if (!InitRbspReader(unit.data(), uint32_t(unit.size()), &r)) return -2;
    // The last policy value is the first aspect_ratio_idc outside the table: 14 admits 0 to 13 and
    // 17 admits 0 to 16. The two flags are opposites here, so the video signal type is asked for
    // only when the decoder checks are off.
    return ReadSps(&r, SpsReadPolicy{decoder, !decoder, decoder ? 14u : 17u}, sps, nullptr, info);
}

// One reader, two policies: the decoder's checks refuse what it cannot decode, the front
// end's reading (no decoder checks, the video signal type, all of Table E-1) only what
// it cannot read through.
TEST(ReadSps, TheDecoderChecksAreThePolicysOnly) {
    // Each row holds both answers for the same bytes. Seventeen reference frames are refused under
    // either policy, so that limit does not belong to the decoder checks.
    struct Case {
        const char* name;
        std::function<void(SpsSyntax&)> edit;
        int decoder, front_end;  // answers
    };
    // clang-format off
    const Case cases[] = {
        {"4:2:2", [](SpsSyntax& s) { s.chroma_format_idc = 2; }, -1, 0},
        {"10-bit", [](SpsSyntax& s) { s.bit_depth_luma_minus8 = 2; }, -1, 0},
        {"reserved bits", [](SpsSyntax& s) { s.reserved_zero_2bits = 1; }, -1, 0},
        {"id 32", [](SpsSyntax& s) { s.seq_parameter_set_id = 32; }, -1, 0},
        {"frame_num of 17 bits", [](SpsSyntax& s) { s.log2_max_frame_num_minus4 = 13; }, -1, 0},
        {"257 macroblocks wide", [](SpsSyntax& s) { s.pic_width_in_mbs_minus1 = 256; }, -1, 0},
        {"crop of everything", [](SpsSyntax& s) {
             s.frame_cropping_flag = 1;
             // 88 units of two columns are the full 176 columns of the default picture. The syntax
             // still reads through, so only the decoder's policy objects.
             s.crop[1] = 88;
         }, -1, 0},
        {"17 reference frames", [](SpsSyntax& s) { s.max_num_ref_frames = 17; }, -1, -1},
        // Baseline with four references is Extended to the decoder, which codes fields.
        {"baseline fields, 4 references", [](SpsSyntax& s) {
             s.profile_idc = 66;
             // The fourth reference is what turns the set into Extended under the decoder's
             // policy; with three, field coding in Baseline is refused there too.
             s.max_num_ref_frames = 4;
             s.frame_mbs_only_flag = 0;
         }, 0, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpsSyntax s;
        c.edit(s);
        const std::vector<uint8_t> unit = SpsUnit(s, 7);
        for (bool decoder : {true, false}) {
            SpsRecord sps{};
            SpsReadInfo info;
            const int got = ReadWithPolicy(unit, decoder, &sps, &info);
            EXPECT_EQ(got, decoder ? c.decoder : c.front_end) << (decoder ? "decoder" : "front end");
            // This flag marks a Baseline set with field coding in the front end's reading. The
            // decoder's reading leaves it at 0, because by then the set counts as Extended.
            EXPECT_EQ(info.fields_in_baseline, !decoder && s.profile_idc == 66 ? 1u : 0u);
        }
    }

    // Table E-1 beyond 13 and the video signal type: the front end's reading only.
    SpsSyntax s;
    s.vui_parameters_present_flag = 1;
    s.aspect_ratio_info_present_flag = 1;
    // 15 stands for 3:2 in Table E-1. The decoder's table ends at 13, so it stores 1:1 instead and
    // still accepts the set.
    s.aspect_ratio_idc = 15;
    s.video_signal_type_present_flag = 1;
    s.video_full_range_flag = 1;
    const std::vector<uint8_t> unit = SpsUnit(s, 7);
    for (bool decoder : {true, false}) {
        SpsRecord sps{};
        SpsReadInfo info;
        ASSERT_EQ(ReadWithPolicy(unit, decoder, &sps, &info), 0);
        EXPECT_EQ(sps.sar_width, decoder ? 1u : 3u);
        EXPECT_EQ(sps.sar_height, decoder ? 1u : 2u);
        // The full-range flag is 1 in the stream for both readings; under the decoder's policy it
        // is not reported and stays 0.
        EXPECT_EQ(info.video_full_range_flag, decoder ? 0u : 1u);
        EXPECT_EQ(info.size_read, 1u);
    }
}

}  // namespace
