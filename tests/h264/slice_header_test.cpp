// The whole slice header read into its record, with parameter sets written and decoded
// as a stream carries them: each syntax branch, the list and weight tables, and each
// check a road's policy may refuse on.
#include "h264/slice_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "h264/pps.h"
#include "h264/sps.h"
#include "support/bit_writer.h"
#include "support/param_set_writer.h"

namespace {

// Every check on, with distinct results, so that a case shows which check refused.
constexpr SliceHeaderPolicy kChecked = {
    .through_marking = false,
    .max_ref_idx_active_frame = 32,
    .max_ref_idx_active_field = 32,
    .ref_idx_result = 2,
    .max_modification_idc = 5,
    .modification_idc_result = 3,
    .long_list_result = 4,
    .weight_denom_result = 5,
    .weight_range_result = 6,
    .marking_op_result = 7,
    .cabac_init_idc_result = 8,
    .qp_result = 9,
    .filter_offset_result = 10,
    .cut_result = 11,
    .slice_type_result = 12,
    .parameter_set_result = 13,
};

// The same with H.264's limit of 16 references for frames.
constexpr SliceHeaderPolicy kStrict = [] {
    // Copying kChecked keeps its distinct results, so the two policies differ in one limit alone
    // and a case can name either without other numbers changing.
    SliceHeaderPolicy p = kChecked;
    p.max_ref_idx_active_frame = 16;
    return p;
}();

// Takes every value a check may take, and ends a list at an idc or operation it does
// not know.
constexpr SliceHeaderPolicy kLenient = {
    .through_marking = false,
    .max_ref_idx_active_frame = 32,
    .max_ref_idx_active_field = 32,
    .ref_idx_result = 2,
    .max_modification_idc = 3,
    .modification_idc_result = 0,
    .long_list_result = 4,
    .weight_denom_result = 5,
    .weight_range_result = 0,
    .marking_op_result = 0,
    .cabac_init_idc_result = 0,
    .qp_result = 0,
    .filter_offset_result = 0,
    .cut_result = 11,
    .slice_type_result = 12,
    .parameter_set_result = 13,
};

// The start fields under the default sets below: first_mb_in_slice 0, pic_parameter_set_id
// 0, frame_num 3 (4 bits), field flags when the SPS allows fields (field -1: a frame),
// idr_pic_id 7 in IDR slices, pic_order_cnt_lsb 10 (6 bits).
struct Start {
    // Values 5 to 9 mean the same types as 0 to 4, with the promise that the whole picture uses
    // that type; the cases use both ranges.
    uint32_t slice_type = 0;
    // Has to agree with frame_mbs_only_flag in the SPS of the case: the field flags are in the
    // stream exactly when that flag is 0, and a mismatch shifts every later field by a bit or
    // more.
    bool fields_allowed = false;
    int field = -1;  // 0 top, 1 bottom
    bool idr = false;
};
// The widths of frame_num and pic_order_cnt_lsb are fixed here and must match the log2 values in
// Sets: 0 + 4 = 4 bits and 2 + 4 = 6 bits. A case that changes those SPS fields would need other
// writing.
void WriteStart(BitWriter& w, const Start& s) {
    w.Ue(0).Ue(s.slice_type).Ue(0).U(4, 3);
    if (s.fields_allowed) {
        w.Bit(s.field >= 0);
        // The flag's value is the parity itself: 0 for a top field, 1 for a bottom field.
        if (s.field >= 0) w.Bit(s.field);
    }
    if (s.idr) w.Ue(7);
    w.U(6, 10);
}

// cabac_init_idc (CABAC sets), slice_qp_delta and deblocking idc 0 with zero offsets.
void WriteTail(BitWriter& w) { w.Ue(0).Se(0).Ue(0).Se(0).Se(0); }

// A P frame with one reference and no lists, weights or marking, up to the tail.
void WritePlainP(BitWriter& w) {
    // The empty initializer takes the defaults of Start: slice_type 0, a frame, not IDR. The three
    // zero bits that follow suit a reference picture under a PPS without weighted prediction; with
    // weights on, a table would be expected before the last bit.
    WriteStart(w, {});
    w.Bit(0).Bit(0).Bit(0);  // override, modification, adaptive marking
}

// The defaults that a case starts from before its own edits. They are chosen so that optional
// syntax is present: CABAC brings in cabac_init_idc for P and B slices, and the deblocking control
// flag brings in the filter fields. Profile 100 lets the SPS carry chroma_format_idc, which the
// monochrome case needs.
struct Sets {
    SpsSyntax sps;
    PpsSyntax pps;
    Sets() {
        sps.profile_idc = 100;
        sps.log2_max_frame_num_minus4 = 0;
        sps.pic_order_cnt_type = 0;
        sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
        pps.entropy_coding_mode_flag = 1;
        pps.deblocking_filter_control_present_flag = 1;
    }
};

// Holds the decoded parameter sets and the result of the last reading. A test calls Store first,
// then Read, and afterwards looks at h, header_bits and read_bits; another Read overwrites all
// three.
class SliceHeaderRead : public ::testing::Test {
protected:
    // Decodes the sets into entry 0 of the tables, as a stream's units would be.
    void Store(const Sets& s) {
        // The tables get their full size with empty records, so an id in range that was not
        // stored, such as PPS 1, meets an empty entry, while id 256 lies past the table. The two
        // are separate cases below.
        sps_table.assign(kMaxSpsCount, SpsRecord{});
        pps_table.assign(kMaxPpsCount, PpsRecord{});
        const std::vector<uint8_t> sps = SpsUnit(s.sps);
        // The SPS comes first because the PPS decoder is handed the table that holds it. A failed
        // ASSERT here leaves Store but not the calling test.
        ASSERT_EQ(DecodeSpsUnit(sps.data(), uint32_t(sps.size()), &sps_table[0], nullptr), 0);
        const std::vector<uint8_t> pps = PpsUnit(s.pps);
        ASSERT_EQ(DecodePpsUnit(pps.data(), uint32_t(pps.size()), &pps_table[0], sps_table.data(), 0), 0);
    }

    // The header `write` writes, in a slice unit with nal_ref_idc and IDR as given.
    int32_t Read(void (*write)(BitWriter&), const SliceHeaderPolicy& policy, uint8_t nal_ref_idc = 1,
                 bool idr = false) {
        BitWriter w;
        write(w);
        // Counted before the trailing bits are added, so that a test can tell a reader that stops
        // at the last header bit from one that runs into the padding.
        header_bits = int64_t(w.BitCount());
        w.Trailing();
        bytes = w.bytes();
        StreamReader r;
        r.start = bytes.data();
        r.length = uint32_t(bytes.size());
        // The reader takes its position from start and length, so both are set before this call.
        ExpGolomb_Parser::InitReader(&r);
        // The record is cleared so that no value of an earlier case can satisfy a check. The IDR
        // flag and nal_ref_idc belong to the NAL unit header, not to the bits written here, and
        // they decide which marking syntax is present, so they are filled in before the reading.
        h = SliceHeaderSyntax{};
        h.start.idr = idr;
        h.start.nal_ref_idc = nal_ref_idc;
        const int32_t result = ReadSliceHeader(&r, sps_table.data(), pps_table.data(), policy, &h);
        // The result number comes from the policy and the refusal from the check that fired; they
        // have to agree on whether the header was taken. This is an EXPECT since ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_EQ(result == 0, h.refusal == kSliceHeaderAccepted);
        read_bits = ExpGolomb_Parser::Position(&r);
        return result;
    }

    std::vector<SpsRecord> sps_table;
    std::vector<PpsRecord> pps_table;
    std::vector<uint8_t> bytes;
    int64_t header_bits = 0;  // written, trailing bits left out
    int64_t read_bits = 0;
    SliceHeaderSyntax h;
};

// One accepted header: sets edits the default parameter sets, write puts the bits, and check
// compares the record. The members are plain function pointers, so the lambdas in the table cannot
// capture; whatever write and check share has to be repeated in both.
struct BranchCase {
    const char* name;
    void (*sets)(Sets&);
    uint8_t nal_ref_idc;
    bool idr;
    void (*write)(BitWriter&);
    void (*check)(const SliceHeaderSyntax&);
};

void NoEdit(Sets&) {}

const BranchCase kBranches[] = {
    {"P frame: override, every list-0 operation, luma and chroma weights",
     [](Sets& s) { s.pps.weighted_pred_flag = 1; }, 1, false,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 5});
         // Counts are coded less one, so the value 2 stands for three references. The weight table
         // below must then hold three entries, or the reader loses its place.
         w.Bit(1).Ue(2);                                         // override: 3 references
         // Operations 0 and 1 carry a difference less one, so 4 means subtract 5 and 0 means add
         // 1. Operation 2 carries the long-term number as it is, and 3 ends the list without an
         // operand or an entry of its own.
         w.Bit(1).Ue(0).Ue(4).Ue(1).Ue(0).Ue(2).Ue(9).Ue(3);     // subtract 5, add 1, long-term 9, end
         w.Ue(3).Ue(2);                                          // denominators
         // A set luma flag is followed by weight and offset; a set chroma flag by weight and
         // offset for Cb, then for Cr.
         w.Bit(1).Se(-7).Se(4).Bit(1).Se(3).Se(-2).Se(5).Se(1);  // reference 0: luma and chroma
         w.Bit(0).Bit(0);                                        // reference 1: defaults
         w.Bit(0).Bit(1).Se(-128).Se(127).Se(0).Se(-1);          // reference 2: chroma only
         w.Bit(0);                                               // adaptive_ref_pic_marking_mode_flag
         w.Ue(1).Se(-3).Ue(0).Se(-6).Se(6);
     },
     [](const SliceHeaderSyntax& h) {
         // slice_type 5 is P by its remainder modulo 5, while start.slice_type keeps the coded 5.
         EXPECT_EQ(h.slice_type_kind, kSliceTypeP);
         EXPECT_EQ(h.start.slice_type, 5u);
         EXPECT_EQ(h.num_ref_idx_active_override_flag, 1u);
         EXPECT_EQ(h.num_ref_idx_active[0], 3u);
         // A P slice has no list 1, so its count is 0.
         EXPECT_EQ(h.num_ref_idx_active[1], 0u);
         const RefPicListModification& m = h.modification[0];
         EXPECT_EQ(m.ref_pic_list_modification_flag, 1u);
         ASSERT_EQ(m.count, 3u);
         EXPECT_EQ(m.ops[0].modification_of_pic_nums_idc, 0u);
         EXPECT_EQ(m.ops[0].abs_diff_pic_num_minus1, 4u);
         EXPECT_EQ(m.ops[1].modification_of_pic_nums_idc, 1u);
         EXPECT_EQ(m.ops[1].abs_diff_pic_num_minus1, 0u);
         EXPECT_EQ(m.ops[2].modification_of_pic_nums_idc, 2u);
         EXPECT_EQ(m.ops[2].long_term_pic_num, 9u);
         // An operation leaves the operands it does not carry at 0.
         EXPECT_EQ(m.ops[2].abs_diff_pic_num_minus1, 0u);
         EXPECT_EQ(h.modification[1].ref_pic_list_modification_flag, 0u);
         EXPECT_EQ(h.modification[1].count, 0u);
         ASSERT_EQ(h.pred_weight_table_present, 1);
         const PredWeightTable& t = h.weights;
         EXPECT_EQ(t.luma_log2_weight_denom, 3u);
         EXPECT_EQ(t.chroma_log2_weight_denom, 2u);
         EXPECT_EQ(t.luma_weight[0][0], -7);
         EXPECT_EQ(t.luma_offset[0][0], 4);
         EXPECT_EQ(t.chroma_weight[0][0][0], 3);
         EXPECT_EQ(t.chroma_offset[0][0][0], -2);
         EXPECT_EQ(t.chroma_weight[0][0][1], 5);
         EXPECT_EQ(t.chroma_offset[0][0][1], 1);
         // An entry whose flag is 0 gets the weight that changes nothing, 2 to the power of the
         // denominator: 1 << 3 = 8 for luma and 1 << 2 = 4 for chroma, with offset 0.
         EXPECT_EQ(t.luma_weight[0][1], 8);
         EXPECT_EQ(t.luma_offset[0][1], 0);
         EXPECT_EQ(t.chroma_weight[0][1][1], 4);
         EXPECT_EQ(t.chroma_offset[0][1][1], 0);
         EXPECT_EQ(t.luma_weight[0][2], 8);
         EXPECT_EQ(t.chroma_weight[0][2][0], -128);
         EXPECT_EQ(t.chroma_offset[0][2][0], 127);
         EXPECT_EQ(t.chroma_offset[0][2][1], -1);
         EXPECT_EQ(h.marking.adaptive_ref_pic_marking_mode_flag, 0u);
         EXPECT_EQ(h.marking.count, 0u);
         EXPECT_EQ(h.cabac_init_idc, 1u);
         EXPECT_EQ(h.slice_qp_delta, -3);
         // pic_init_qp_minus26 is 0 in these sets, so the slice QP is 26 - 3 = 23.
         EXPECT_EQ(h.slice_qp, 23);
         EXPECT_EQ(h.disable_deblocking_filter_idc, 0u);
         EXPECT_EQ(h.slice_alpha_c0_offset_div2, -6);
         EXPECT_EQ(h.slice_beta_offset_div2, 6);
         EXPECT_EQ(h.slice_group_change_cycle_present, 0u);
     }},
    {"B bottom field: both lists, both weight tables, every marking operation, CAVLC",
     [](Sets& s) {
         s.sps.frame_mbs_only_flag = 0;
         // Value 1 asks for explicit weights in B slices; weighted_pred_flag governs P and SP
         // slices and stays off here.
         s.pps.weighted_bipred_idc = 1;
         s.pps.entropy_coding_mode_flag = 0;
     },
     2, false,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 1, .fields_allowed = true, .field = 1});
         w.Bit(0);                                 // direct_spatial_mv_pred_flag
         // A B slice overrides both counts: Ue(1) gives list 0 two references and Ue(0) gives list
         // 1 one.
         w.Bit(1).Ue(1).Ue(0);                     // override: 2 and 1
         w.Bit(0);                                 // list 0 unchanged
         w.Bit(1).Ue(1).Ue(0).Ue(3);               // list 1: add 1
         w.Ue(0).Ue(0);                            // denominators
         w.Bit(1).Se(2).Se(-3).Bit(0);             // list 0, reference 0
         w.Bit(0).Bit(0);                          // list 0, reference 1
         // List 1 follows the whole of list 0, under the same denominators. With both denominators
         // 0, a default weight is 1 << 0 = 1.
         w.Bit(0).Bit(1).Se(1).Se(2).Se(3).Se(4);  // list 1, reference 0
         w.Bit(1);                                 // adaptive marking
         // Read in groups: operation 1 with difference 4; 2 with picture 5; 3 with difference 6
         // and index 1; 4 with limit 3; 5 alone; 6 with index 2; then 0, the end. Operation 3 is
         // the one with two operands and 5 the one with none, so a wrong operand count shifts the
         // rest.
         w.Ue(1).Ue(4).Ue(2).Ue(5).Ue(3).Ue(6).Ue(1).Ue(4).Ue(3).Ue(5).Ue(6).Ue(2).Ue(0);
         w.Se(2).Ue(1);  // no cabac_init_idc; deblocking off, no offsets
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.slice_type_kind, kSliceTypeB);
         EXPECT_EQ(h.start.field_pic_flag, 1);
         EXPECT_EQ(h.start.bottom_field_flag, 1);
         EXPECT_EQ(h.direct_spatial_mv_pred_flag, 0u);
         EXPECT_EQ(h.num_ref_idx_active[0], 2u);
         EXPECT_EQ(h.num_ref_idx_active[1], 1u);
         EXPECT_EQ(h.modification[0].ref_pic_list_modification_flag, 0u);
         EXPECT_EQ(h.modification[1].ref_pic_list_modification_flag, 1u);
         ASSERT_EQ(h.modification[1].count, 1u);
         EXPECT_EQ(h.modification[1].ops[0].modification_of_pic_nums_idc, 1u);
         const PredWeightTable& t = h.weights;
         EXPECT_EQ(t.luma_weight[0][0], 2);
         EXPECT_EQ(t.luma_offset[0][0], -3);
         EXPECT_EQ(t.chroma_weight[0][0][0], 1);
         EXPECT_EQ(t.luma_weight[0][1], 1);
         EXPECT_EQ(t.luma_weight[1][0], 1);
         EXPECT_EQ(t.chroma_weight[1][0][0], 1);
         EXPECT_EQ(t.chroma_offset[1][0][0], 2);
         EXPECT_EQ(t.chroma_weight[1][0][1], 3);
         EXPECT_EQ(t.chroma_offset[1][0][1], 4);
         const DecRefPicMarking& m = h.marking;
         EXPECT_EQ(m.adaptive_ref_pic_marking_mode_flag, 1u);
         // The closing 0 is not stored, so six entries remain.
         ASSERT_EQ(m.count, 6u);
         for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.ops[i].memory_management_control_operation, i + 1);
         EXPECT_EQ(m.ops[0].difference_of_pic_nums_minus1, 4u);
         EXPECT_EQ(m.ops[1].long_term_pic_num, 5u);
         EXPECT_EQ(m.ops[2].difference_of_pic_nums_minus1, 6u);
         EXPECT_EQ(m.ops[2].long_term_frame_idx, 1u);
         EXPECT_EQ(m.ops[3].max_long_term_frame_idx_plus1, 3u);
         EXPECT_EQ(m.ops[4].long_term_frame_idx, 0u);
         EXPECT_EQ(m.ops[5].long_term_frame_idx, 2u);
         // Under CAVLC the field is not in the stream and stays 0.
         EXPECT_EQ(h.cabac_init_idc, 0u);
         EXPECT_EQ(h.slice_qp, 28);
         EXPECT_EQ(h.disable_deblocking_filter_idc, 1u);
         // disable_deblocking_filter_idc 1 turns the filter off, and the offsets are then not
         // coded.
         EXPECT_EQ(h.slice_alpha_c0_offset_div2, 0);
         EXPECT_EQ(h.slice_beta_offset_div2, 0);
     }},
    {"I IDR frame: no reference syntax, the IDR marking flags",
     [](Sets& s) { s.pps.weighted_pred_flag = 1; }, 3, true,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 7, .idr = true});
         // In an IDR picture these two flags take the place of the adaptive flag and its
         // operations.
         w.Bit(1).Bit(1);             // no_output_of_prior_pics_flag, long_term_reference_flag
         w.Se(0).Ue(2).Se(1).Se(-1);  // no cabac_init_idc in I slices
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.slice_type_kind, kSliceTypeI);
         EXPECT_EQ(h.start.idr_pic_id, 7u);
         EXPECT_EQ(h.num_ref_idx_active[0], 1u);  // the default, kept
         EXPECT_EQ(h.num_ref_idx_active[1], 0u);
         EXPECT_EQ(h.modification[0].count, 0u);
         EXPECT_EQ(h.pred_weight_table_present, 0);
         EXPECT_EQ(h.marking.no_output_of_prior_pics_flag, 1u);
         EXPECT_EQ(h.marking.long_term_reference_flag, 1u);
         EXPECT_EQ(h.marking.count, 0u);
         EXPECT_EQ(h.slice_qp, 26);
         EXPECT_EQ(h.disable_deblocking_filter_idc, 2u);
         EXPECT_EQ(h.slice_alpha_c0_offset_div2, 1);
         EXPECT_EQ(h.slice_beta_offset_div2, -1);
     }},
    {"SP slice: weights as in P, sp_for_switch_flag and slice_qs_delta",
     [](Sets& s) {
         s.sps.profile_idc = 88;
         s.pps.entropy_coding_mode_flag = 0;
         s.pps.weighted_pred_flag = 1;
     },
     1, false,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 3});
         w.Bit(0).Bit(0);              // override, modification
         w.Ue(1).Ue(1).Bit(0).Bit(0);  // weights: one reference, defaults
         w.Bit(0);                     // adaptive marking
         // In order: slice_qp_delta, sp_for_switch_flag, slice_qs_delta, then the deblocking idc
         // and its two offsets. The switch flag stands between the two QP differences and is coded
         // for SP slices alone.
         w.Se(-1).Bit(1).Se(4).Ue(0).Se(0).Se(0);
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.slice_type_kind, kSliceTypeSP);
         EXPECT_EQ(h.pred_weight_table_present, 1);
         EXPECT_EQ(h.weights.luma_weight[0][0], 2);
         EXPECT_EQ(h.weights.chroma_weight[0][0][1], 2);
         EXPECT_EQ(h.slice_qp, 25);
         EXPECT_EQ(h.sp_for_switch_flag, 1u);
         EXPECT_EQ(h.slice_qs_delta, 4);
     }},
    {"SI slice, non-reference: no list or marking syntax, CABAC without cabac_init_idc",
     NoEdit, 0, false,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 9});
         // nal_ref_idc is 0, so there is not even an adaptive marking bit between the start fields
         // and slice_qp_delta.
         w.Se(0).Se(-2).Ue(0).Se(1).Se(2);  // slice_qp_delta, slice_qs_delta, deblocking
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.slice_type_kind, kSliceTypeSI);
         EXPECT_EQ(h.num_ref_idx_active_override_flag, 0u);
         EXPECT_EQ(h.modification[0].ref_pic_list_modification_flag, 0u);
         EXPECT_EQ(h.marking.adaptive_ref_pic_marking_mode_flag, 0u);
         EXPECT_EQ(h.marking.count, 0u);
         EXPECT_EQ(h.cabac_init_idc, 0u);
         EXPECT_EQ(h.sp_for_switch_flag, 0u);
         EXPECT_EQ(h.slice_qs_delta, -2);
         EXPECT_EQ(h.slice_alpha_c0_offset_div2, 1);
         EXPECT_EQ(h.slice_beta_offset_div2, 2);
     }},
    {"MBAFF frame: redundant_pic_cnt and the two-view operations",
     [](Sets& s) {
         s.sps.frame_mbs_only_flag = 0;
         s.sps.mb_adaptive_frame_field_flag = 1;
         s.pps.redundant_pic_cnt_present_flag = 1;
     },
     1, false,
     [](BitWriter& w) {
         WriteStart(w, {.fields_allowed = true});
         w.Ue(2);                                        // redundant_pic_cnt
         // Operations 4 and 5 carry abs_diff_view_idx_minus1, the multiview form of operations 0
         // and 1. kChecked takes them because its max_modification_idc is 5.
         w.Bit(0).Bit(1).Ue(4).Ue(0).Ue(5).Ue(1).Ue(3);  // inter-view: subtract 1, add 2
         w.Bit(0);
         WriteTail(w);
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.start.field_pic_flag, 0);
         EXPECT_EQ(h.redundant_pic_cnt, 2u);
         const RefPicListModification& m = h.modification[0];
         ASSERT_EQ(m.count, 2u);
         EXPECT_EQ(m.ops[0].modification_of_pic_nums_idc, 4u);
         EXPECT_EQ(m.ops[0].abs_diff_view_idx_minus1, 0u);
         EXPECT_EQ(m.ops[1].modification_of_pic_nums_idc, 5u);
         EXPECT_EQ(m.ops[1].abs_diff_view_idx_minus1, 1u);
         // The view difference has a field of its own and does not go into the picture number
         // difference.
         EXPECT_EQ(m.ops[1].abs_diff_pic_num_minus1, 0u);
     }},
    {"box-out slice groups: slice_group_change_cycle in Ceil(Log2(99 / 10 + 1)) = 4 bits",
     [](Sets& s) {
         s.sps.profile_idc = 66;
         s.pps.entropy_coding_mode_flag = 0;
         s.pps.num_slice_groups_minus1 = 1;
         // Map types 3, 4 and 5 change from slice to slice and carry the cycle; type 4 stands for
         // them here.
         s.pps.slice_group_map_type = 4;
         s.pps.slice_group_change_rate_minus1 = 9;
     },
     1, false,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 2});
         // The cycle is the last field, behind the deblocking idc. It is a fixed-width number
         // whose width comes from the picture size and the rate 9 + 1 = 10: the logarithm of 99 /
         // 10 + 1 lies between 3 and 4, hence 4 bits.
         w.Bit(0).Se(0).Ue(1).U(4, 9);
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.slice_group_change_cycle_present, 1u);
         EXPECT_EQ(h.slice_group_change_cycle, 9u);
     }},
    {"monochrome: the weight table has no chroma syntax",
     [](Sets& s) {
         s.sps.chroma_format_idc = 0;
         s.pps.weighted_pred_flag = 1;
     },
     1, false,
     [](BitWriter& w) {
         WriteStart(w, {});
         // After the single luma denominator comes the luma flag of reference 0 at once. A reader
         // that expected a chroma denominator would take that flag for it and misread the weights.
         w.Bit(0).Bit(0).Ue(4).Bit(1).Se(9).Se(-9).Bit(0);
         WriteTail(w);
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.weights.luma_log2_weight_denom, 4u);
         EXPECT_EQ(h.weights.chroma_log2_weight_denom, 0u);
         EXPECT_EQ(h.weights.luma_weight[0][0], 9);
         EXPECT_EQ(h.weights.luma_offset[0][0], -9);
         // Chroma entries still hold the neutral values for denominator 0: weight 1 and offset 0.
         EXPECT_EQ(h.weights.chroma_weight[0][0][0], 1);
         EXPECT_EQ(h.weights.chroma_offset[0][0][1], 0);
     }},
    {"32 modification and 32 marking operations are read to their ends",
     NoEdit, 1, false,
     [](BitWriter& w) {
         WriteStart(w, {});
         w.Bit(1).Ue(31);
         w.Bit(1);
         // Exactly 32 entries followed by the end mark must pass; a check for overlong lists that
         // fired on the end mark would refuse this header. The cases with 33 operations below
         // stand on the other side of the limit.
         for (uint32_t i = 0; i < 32; ++i) w.Ue(0).Ue(i);
         w.Ue(3);
         w.Bit(1);
         for (uint32_t i = 0; i < 32; ++i) w.Ue(1).Ue(100 + i);
         w.Ue(0);
         w.Ue(2).Se(5).Ue(1);
     },
     [](const SliceHeaderSyntax& h) {
         EXPECT_EQ(h.num_ref_idx_active[0], 32u);
         ASSERT_EQ(h.modification[0].count, 32u);
         EXPECT_EQ(h.modification[0].ops[31].abs_diff_pic_num_minus1, 31u);
         ASSERT_EQ(h.marking.count, 32u);
         // The last operand written is 100 + 31 = 131, so the last entry is known to come from the
         // last operation.
         EXPECT_EQ(h.marking.ops[31].difference_of_pic_nums_minus1, 131u);
         EXPECT_EQ(h.cabac_init_idc, 2u);
         EXPECT_EQ(h.slice_qp, 31);
         EXPECT_EQ(h.disable_deblocking_filter_idc, 1u);
     }},
};

TEST_F(SliceHeaderRead, EachSyntaxBranchFillsTheRecord) {
    for (const BranchCase& c : kBranches) {
        SCOPED_TRACE(c.name);
        Sets s;
        c.sets(s);
        Store(s);
        // ASSERT ends the loop, as the record of a refused header is only partly filled and the
        // checks on it would say little.
        ASSERT_EQ(Read(c.write, kChecked, c.nal_ref_idc, c.idr), 0);
        c.check(h);
        // The header was read to its last bit, the trailing bits were not.
        EXPECT_EQ(read_bits, header_bits);
    }
}

// One header that breaks a rule, or stands just inside it, with the policy to read it under. Both
// result and refusal are given: the number shows that the policy's value was passed on, the
// refusal names the check whatever number was configured.
struct CheckCase {
    const char* name;
    void (*sets)(Sets&);
    void (*write)(BitWriter&);
    const SliceHeaderPolicy* policy;
    int32_t result;
    SliceHeaderRefusal refusal;
};

void FieldsAllowed(Sets& s) { s.sps.frame_mbs_only_flag = 0; }
void Weighted(Sets& s) { s.pps.weighted_pred_flag = 1; }

const CheckCase kChecks[] = {
    {"17 references in a frame slice", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {});
         // Ue(16) means 17 references, one above the 16 of kStrict for frames.
         w.Bit(1).Ue(16).Bit(0).Bit(0);
         WriteTail(w);
     },
     &kStrict, 2, kRefusedRefIdxActive},
    {"32 references in a field slice", FieldsAllowed,
     [](BitWriter& w) {
         WriteStart(w, {.fields_allowed = true, .field = 0});
         // The same syntax in a field may name 32 references, since each frame offers two fields.
         // This case sits on the limit and is accepted.
         w.Bit(1).Ue(31).Bit(0).Bit(0);
         WriteTail(w);
     },
     &kStrict, 0, kSliceHeaderAccepted},
    {"33 list-1 references in a field slice", FieldsAllowed,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 1, .fields_allowed = true, .field = 0});
         // The first bit is direct_spatial_mv_pred_flag, the second the override. List 0 has one
         // reference and passes, so the refusal must come from list 1 with 32 + 1 = 33.
         w.Bit(1).Bit(1).Ue(0).Ue(32).Bit(0).Bit(0).Bit(0);
         WriteTail(w);
     },
     &kStrict, 2, kRefusedRefIdxActive},
    {"a PPS default of 17 in a frame slice", [](Sets& s) { s.pps.num_ref_idx_l0_default_active_minus1 = 16; },
     [](BitWriter& w) {
         // The override bit is 0 here: the limit also holds for the count that comes from the PPS.
         WritePlainP(w);
         WriteTail(w);
     },
     &kStrict, 2, kRefusedRefIdxActive},
    {"modification_of_pic_nums_idc 6", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {});
         w.Bit(0).Bit(1).Ue(6).Ue(0).Ue(3).Bit(0);
         WriteTail(w);
     },
     &kStrict, 3, kRefusedModificationIdc},
    {"33 modification operations", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {});
         // Thirty-two references in a frame pass kChecked but not kStrict, which would refuse with
         // 2 before any operation was looked at. That is why this case uses kChecked.
         w.Bit(1).Ue(31).Bit(1);
         for (int i = 0; i < 33; ++i) w.Ue(2).Ue(0);
         w.Ue(3).Bit(0);
         WriteTail(w);
     },
     &kChecked, 4, kRefusedLongList},
    {"luma_log2_weight_denom 8", Weighted,
     [](BitWriter& w) {
         WriteStart(w, {});
         // Read under kLenient to show that a denominator above 7 is refused even where weights
         // out of range are kept.
         w.Bit(0).Bit(0).Ue(8).Ue(0).Bit(0).Bit(0).Bit(0);
         WriteTail(w);
     },
     &kLenient, 5, kRefusedWeightDenom},
    {"chroma_log2_weight_denom 8", Weighted,
     [](BitWriter& w) {
         WriteStart(w, {});
         w.Bit(0).Bit(0).Ue(0).Ue(8).Bit(0).Bit(0).Bit(0);
         WriteTail(w);
     },
     &kStrict, 5, kRefusedWeightDenom},
    {"a luma weight of 128", Weighted,
     [](BitWriter& w) {
         WriteStart(w, {});
         // Weights and offsets range from -128 to 127, so 128 is the first value above.
         w.Bit(0).Bit(0).Ue(0).Ue(0).Bit(1).Se(128).Se(0).Bit(0).Bit(0);
         WriteTail(w);
     },
     &kStrict, 6, kRefusedWeightRange},
    {"a chroma offset of -129", Weighted,
     [](BitWriter& w) {
         WriteStart(w, {});
         // The bad value is the Cr offset, the last number of the entry; the three before it are
         // in range.
         w.Bit(0).Bit(0).Ue(0).Ue(0).Bit(0).Bit(1).Se(1).Se(0).Se(1).Se(-129).Bit(0);
         WriteTail(w);
     },
     &kStrict, 6, kRefusedWeightRange},
    {"memory_management_control_operation 7", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {});
         w.Bit(0).Bit(0).Bit(1).Ue(7).Ue(0);
         WriteTail(w);
     },
     &kStrict, 7, kRefusedMarkingOp},
    {"33 marking operations", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {});
         w.Bit(0).Bit(0).Bit(1);
         // Overlong marking gives the same result and refusal as an overlong modification list.
         for (int i = 0; i < 33; ++i) w.Ue(1).Ue(0);
         w.Ue(0);
         WriteTail(w);
     },
     &kStrict, 4, kRefusedLongList},
    {"cabac_init_idc 3", NoEdit,
     [](BitWriter& w) {
         WritePlainP(w);
         w.Ue(3).Se(0).Ue(1);
     },
     &kStrict, 8, kRefusedCabacInitIdc},
    {"SliceQP_Y 52", NoEdit,
     [](BitWriter& w) {
         WritePlainP(w);
         // 26 + 26 = 52, one above the largest QP of 51.
         w.Ue(0).Se(26).Ue(1);
     },
     &kStrict, 9, kRefusedQp},
    {"SliceQP_Y -1", NoEdit,
     [](BitWriter& w) {
         WritePlainP(w);
         // 26 - 27 = -1, one below the smallest QP for 8-bit video.
         w.Ue(0).Se(-27).Ue(1);
     },
     &kStrict, 9, kRefusedQp},
    {"QS_Y 52 in an SI slice", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {.slice_type = 4});
         // After the marking bit, slice_qp_delta 0 keeps the slice QP at 26; the second difference
         // makes 26 + 26 = 52. The QS check shares the result and refusal of the QP check.
         w.Bit(0).Se(0).Se(26).Ue(1);
     },
     &kStrict, 9, kRefusedQp},
    {"slice_alpha_c0_offset_div2 7", NoEdit,
     [](BitWriter& w) {
         WritePlainP(w);
         w.Ue(0).Se(0).Ue(0).Se(7).Se(0);
     },
     &kStrict, 10, kRefusedFilterOffset},
    {"slice_beta_offset_div2 -7", NoEdit,
     [](BitWriter& w) {
         WritePlainP(w);
         // Idc 2 filters inside the slice and carries offsets as 0 does. Both offsets range from
         // -6 to 6.
         w.Ue(0).Se(0).Ue(2).Se(0).Se(-7);
     },
     &kStrict, 10, kRefusedFilterOffset},
    {"cut inside the weight table", Weighted,
     [](BitWriter& w) {
         WriteStart(w, {});
         // The luma flag promises a weight and an offset that are not written. Read still appends
         // the trailing bits, and their leading 1 alone can pass for one Exp-Golomb 0, so a cut
         // has to leave out more than one value to be noticed.
         w.Bit(0).Bit(0).Ue(0).Ue(0).Bit(1);
     },
     &kStrict, 11, kRefusedCut},
    {"cut inside the marking operations", NoEdit,
     [](BitWriter& w) {
         WriteStart(w, {});
         // The list stops after the code of operation 2, without its operand or the closing 0.
         w.Bit(0).Bit(0).Bit(1).Ue(1).Ue(0).Ue(2);
     },
     &kStrict, 11, kRefusedCut},
    {"cut before the deblocking offsets", NoEdit,
     [](BitWriter& w) {
         WritePlainP(w);
         w.Ue(0).Se(0).Ue(0);
     },
     &kStrict, 11, kRefusedCut},
    {"cut inside frame_num", NoEdit, [](BitWriter& w) { w.Ue(0).Ue(0).Ue(0).U(2, 0); }, &kStrict, 11, kRefusedCut},
    {"slice_type 10", NoEdit, [](BitWriter& w) { w.Ue(0).Ue(10).Ue(0); }, &kStrict, 12, kRefusedSliceType},
    {"a PPS that was never stored", NoEdit, [](BitWriter& w) { w.Ue(0).Ue(0).Ue(1); }, &kStrict, 13,
     kRefusedParameterSets},
    {"pic_parameter_set_id 256", NoEdit, [](BitWriter& w) { w.Ue(0).Ue(0).Ue(256); }, &kStrict, 13,
     kRefusedParameterSets},
};

TEST_F(SliceHeaderRead, EachCheckRefusesWithItsPolicyResult) {
    for (const CheckCase& c : kChecks) {
        SCOPED_TRACE(c.name);
        Sets s;
        c.sets(s);
        Store(s);
        // nal_ref_idc and IDR keep their defaults, 1 and false, so each header here is read as
        // that of a non-IDR reference picture.
        EXPECT_EQ(Read(c.write, *c.policy), c.result);
        EXPECT_EQ(int(h.refusal), int(c.refusal));
    }
}

// A policy that does not refuse keeps the value, or ends the list where an idc or
// operation it does not take stands, and reads on behind it.
TEST_F(SliceHeaderRead, ALenientPolicyKeepsValuesAndEndsListsAtUnknownEntries) {
    Sets s;
    s.pps.weighted_pred_flag = 1;
    Store(s);
    ASSERT_EQ(Read(
                  [](BitWriter& w) {
                      WriteStart(w, {});
                      w.Bit(0);
                      w.Bit(1).Ue(0).Ue(1).Ue(4);  // idc 4 is past this policy's 3: the list ends
                      // The reader must go on right behind idc 4, without taking an operand for
                      // it; otherwise these denominators and weights would come out wrong.
                      w.Ue(0).Ue(0).Bit(1).Se(200).Se(-300).Bit(0);
                      w.Bit(1).Ue(1).Ue(0).Ue(7);  // operation 7 ends the marking
                      w.Ue(3).Se(30).Ue(0).Se(9).Se(-9);
                  },
                  kLenient),
              0);
    ASSERT_EQ(h.modification[0].count, 1u);
    EXPECT_EQ(h.modification[0].ops[0].abs_diff_pic_num_minus1, 1u);
    EXPECT_EQ(h.weights.luma_weight[0][0], 200);
    EXPECT_EQ(h.weights.luma_offset[0][0], -300);
    ASSERT_EQ(h.marking.count, 1u);
    EXPECT_EQ(h.cabac_init_idc, 3u);
    // 26 + 30 = 56 is stored as computed, neither clipped to 51 nor wrapped.
    EXPECT_EQ(h.slice_qp, 56);
    EXPECT_EQ(h.slice_alpha_c0_offset_div2, 9);
    EXPECT_EQ(h.slice_beta_offset_div2, -9);
}

// A reader that needs only lists and marking stops behind the marking: what follows may
// be missing.
TEST_F(SliceHeaderRead, ThroughMarkingStopsBehindTheMarking) {
    Store(Sets{});
    SliceHeaderPolicy policy = kStrict;
    policy.through_marking = true;
    // The lambda captures nothing, so it converts to the function pointer that Read takes and can
    // serve both calls below.
    auto write = [](BitWriter& w) {
        // Operation 5 takes no operand, so the 0 after it ends the list and the written header.
        WriteStart(w, {});
        w.Bit(0).Bit(0).Bit(1).Ue(5).Ue(0);
    };
    ASSERT_EQ(Read(write, policy), 0);
    ASSERT_EQ(h.marking.count, 1u);
    EXPECT_EQ(h.marking.ops[0].memory_management_control_operation, 5u);
    // The same bits without the early stop are a cut header: cabac_init_idc and the fields after
    // it are expected.
    EXPECT_EQ(Read(write, kStrict), 11);
}

// The pieces a road calls one by one read what the whole reading reads.
TEST_F(SliceHeaderRead, ThePiecesReadAsTheWhole) {
    Sets s;
    s.sps.frame_mbs_only_flag = 0;
    s.pps.redundant_pic_cnt_present_flag = 1;
    Store(s);
    BitWriter w;
    WriteStart(w, {.fields_allowed = true, .field = 0});
    w.Ue(1).Bit(0).Bit(0).Bit(0);
    WriteTail(w);
    const int64_t header = int64_t(w.BitCount());
    w.Trailing();
    const std::vector<uint8_t> b = w.bytes();
    StreamReader r;
    r.start = b.data();
    r.length = uint32_t(b.size());
    ExpGolomb_Parser::InitReader(&r);
    SliceHeaderSyntax p{};
    // The marking syntax depends on nal_ref_idc, which no piece reads, so the caller sets it
    // first; idr stays false.
    p.start.nal_ref_idc = 1;
    // The order of the pieces is the order of the bits. The ids need no parameter sets; they tell
    // which sets apply, and the fields behind them cannot be read without those, as the SPS gives
    // the width of frame_num.
    ASSERT_TRUE(ReadSliceHeaderIds(&r, &p.start));
    // Entry 0 is taken directly, since Store puts both sets there and the header names PPS 0.
    const SliceHeaderSets sets = SliceHeaderSetsOf(sps_table[0], pps_table[0]);
    ASSERT_TRUE(ReadSliceStartFields(&r, sets.sps, sets.pps, &p.start));
    ASSERT_TRUE(ReadRedundantPicCnt(&r, sets, &p));
    EXPECT_EQ(p.redundant_pic_cnt, 1u);
    // Reads from the reference counts to the end of the header, continuing from the reader's
    // position and the start fields already in p.
    ASSERT_EQ(ReadSliceHeaderRest(&r, sets, kStrict, &p), 0);
    EXPECT_EQ(p.start.field_pic_flag, 1);
    EXPECT_EQ(p.num_ref_idx_active[0], 1u);
    EXPECT_EQ(ExpGolomb_Parser::Position(&r), header);
    // The same bits are written again inside the lambda because Read accepts a plain function,
    // which cannot reach the writer above. Equal end positions then show that the two ways consume
    // the same header.
    ASSERT_EQ(Read(
                  [](BitWriter& w) {
                      WriteStart(w, {.fields_allowed = true, .field = 0});
                      w.Ue(1).Bit(0).Bit(0).Bit(0);
                      WriteTail(w);
                  },
                  kStrict),
              0);
    EXPECT_EQ(read_bits, header);
    EXPECT_EQ(h.redundant_pic_cnt, 1u);
}

}  // namespace
