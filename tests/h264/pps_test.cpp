/*
 * Encodes hand-set picture parameter sets into bytes, decodes them, and compares the result code
 * and the stored fields with what was put in. PpsUnit turns a PpsSyntax into the unit, Decode runs
 * the decoder on it beside an SPS table with one valid entry, and Decoded holds the outcome until
 * its scope ends. Refused sets are checked by result code alone. Explicit slice group maps also
 * depend on the picture size in the SPS they name, so those cases are tied to the table's
 * dimensions.
 */
#include "h264/pps.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/param_set_writer.h"

namespace {

// Owns the record that Decode allocates. pps has no value until then, and the destructor deletes
// it, so use each object for exactly one Decode call and never copy it: a second call would drop
// the first record, a copy would delete it twice.
struct Decoded {
    int result;
    PpsRecord* pps;
    ~Decoded() { DeletePpsRecord(pps); }
};

// An SPS table whose entry 0 is an 11 x 9 macroblock picture.
std::vector<SpsRecord> SpsTable() {
    std::vector<SpsRecord> t(kMaxSpsCount);
    for (SpsRecord& s : t) s = SpsRecord{};
    // Only this entry is marked valid. The case that names entry 5 relies on the others staying
    // zeroed.
    t[0].valid = 1;
    // Both sizes are stored minus one: (10 + 1) x (8 + 1) = 99 map units, the number the explicit
    // slice group cases are built around.
    t[0].pic_width_in_mbs_minus1 = 10;
    t[0].pic_height_in_map_units_minus1 = 8;
    return t;
}

// The table and the unit bytes are locals that end with this call, so the tests read only the
// record and the result afterwards.
void Decode(const PpsSyntax& p, Decoded* d, uint32_t mvc_mode = 0) {
    std::vector<SpsRecord> table = SpsTable();
    std::vector<uint8_t> unit = PpsUnit(p);
    d->pps = NewPpsRecord();
    d->result = DecodePpsUnit(unit.data(), uint32_t(unit.size()), d->pps, table.data(), mvc_mode);
}

TEST(DecodePPS, FieldsDefaultsAndTheOptionalTail) {
    PpsSyntax p;
    // 255 and 31 are the largest ids accepted; the refusal table tries 256 and 32.
    p.pic_parameter_set_id = 255;
    p.seq_parameter_set_id = 31;
    p.entropy_coding_mode_flag = 1;
    p.bottom_field_pic_order_in_frame_present_flag = 1;
    p.num_ref_idx_l0_default_active_minus1 = 31;
    p.num_ref_idx_l1_default_active_minus1 = 2;
    p.weighted_pred_flag = 1;
    p.weighted_bipred_idc = 2;
    p.pic_init_qp_minus26 = -26;
    p.pic_init_qs_minus26 = 25;
    p.chroma_qp_index_offset = -12;
    p.deblocking_filter_control_present_flag = 1;
    p.constrained_intra_pred_flag = 1;
    p.redundant_pic_cnt_present_flag = 1;
    Decoded d;
    Decode(p, &d);
    ASSERT_EQ(d.result, 0);
    const PpsRecord& r = *d.pps;
    EXPECT_EQ(r.valid, 1u);
    EXPECT_EQ(r.pic_parameter_set_id, 255u);
    EXPECT_EQ(r.seq_parameter_set_id, 31u);
    EXPECT_EQ(r.entropy_coding_mode_flag, 1u);
    EXPECT_EQ(r.bottom_field_pic_order_in_frame_present_flag, 1u);
    EXPECT_EQ(r.num_ref_idx_l0_default_active_minus1, 31u);
    EXPECT_EQ(r.num_ref_idx_l1_default_active_minus1, 2u);
    EXPECT_EQ(r.weighted_pred_flag, 1u);
    EXPECT_EQ(r.weighted_bipred_idc, 2u);
    EXPECT_EQ(r.pic_init_qp_minus26, -26);
    EXPECT_EQ(r.pic_init_qs_minus26, 25);
    EXPECT_EQ(r.chroma_qp_index_offset, -12);
    EXPECT_EQ(r.second_chroma_qp_index_offset, -12);  // no tail: equals the first
    EXPECT_EQ(r.transform_8x8_mode_flag, 0u);
    EXPECT_EQ(r.constrained_intra_pred_flag, 1u);
    EXPECT_EQ(r.redundant_pic_cnt_present_flag, 1u);

    // The tail: 8x8 transform, matrices (eight lists with the 8x8 transform), second
    // offset. A stop bit alone in the cache (the set ends on a byte) is no tail.
    PpsSyntax t;
    // Without this the tail fields set below would not be written to the unit.
    t.write_tail = true;
    t.transform_8x8_mode_flag = 1;
    t.pic_scaling_matrix_present_flag = true;
    // Lists 0 to 5 are the 4x4 ones, so list 7 is the second 8x8 list and lands in
    // scaling_list_8x8[1].
    t.lists[7].present = true;
    // Scaling starts from 8: delta 0 gives 8, then delta -8 gives 0, which ends the list and
    // repeats the last value, 8, over the remaining positions.
    t.lists[7].delta_scale = {0, -8};
    t.second_chroma_qp_index_offset = 60;  // outside [-56, 56]: stored as 0
    t.chroma_qp_index_offset = 56;
    Decoded e;
    Decode(t, &e);
    ASSERT_EQ(e.result, 0);
    EXPECT_EQ(e.pps->transform_8x8_mode_flag, 1u);
    EXPECT_EQ(e.pps->pic_scaling_matrix_present_flag, 1u);
    EXPECT_EQ(e.pps->pic_scaling_list_present_flag[7], 1u);
    EXPECT_EQ(e.pps->pic_scaling_list_present_flag[6], 0u);
    EXPECT_EQ(e.pps->scaling_list_8x8[1][0], 8);
    EXPECT_EQ(e.pps->scaling_list_8x8[1][8], 8);  // zig-zag 1: column 1, row 0
    EXPECT_EQ(e.pps->chroma_qp_index_offset, 56);
    EXPECT_EQ(e.pps->second_chroma_qp_index_offset, 0);

    // Out of range and without a tail: the second offset takes the stored 0, not the -60 that was
    // written.
    PpsSyntax o;
    o.chroma_qp_index_offset = -60;
    Decoded f;
    Decode(o, &f);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.pps->chroma_qp_index_offset, 0);
    EXPECT_EQ(f.pps->second_chroma_qp_index_offset, 0);
}

TEST(DecodePPS, SliceGroupsAndRefusals) {
    using Edit = std::function<void(PpsSyntax&)>;
    // Each edit changes a default PpsSyntax, so a case lists only what matters to it. A result of
    // 0 also turns on the field comparisons in the loop below.
    struct Case {
        const char* what;
        Edit edit;
        int result;
        // clang-format off
    } cases[] = {
        {"id 256", [](PpsSyntax& p) { p.pic_parameter_set_id = 256; }, -1},
        {"sps id 32", [](PpsSyntax& p) { p.seq_parameter_set_id = 32; }, -1},
        {"8 slice groups, dispersed",
         [](PpsSyntax& p) { p.num_slice_groups_minus1 = 7; p.slice_group_map_type = 1; }, 0},
        {"9 slice groups", [](PpsSyntax& p) { p.num_slice_groups_minus1 = 8; }, -1},
        {"map type 7",
         [](PpsSyntax& p) { p.num_slice_groups_minus1 = 1; p.slice_group_map_type = 7; }, -1},
        {"interleaved",
         [](PpsSyntax& p) {
             p.num_slice_groups_minus1 = 2;
             // One run per group, three here. 65535 is the largest value taken; the next case goes
             // one higher and is refused.
             p.run_length_minus1 = {0, 4, 65535};
             // clang-format on
         },
         0},
        {"interleaved run beyond any picture",
         [](PpsSyntax& p) { p.num_slice_groups_minus1 = 1; p.run_length_minus1 = {0, 65536}; }, -1},
        {"foreground",
         [](PpsSyntax& p) {
             p.num_slice_groups_minus1 = 2;
             p.slice_group_map_type = 2;
             // Two rectangles for three groups, as the last group takes what is left over. With
             // rows of 11 units, 0 to 24 spans columns and rows 0 to 2, and 12 to 98 runs from
             // column 1, row 1 to the last unit of the picture.
             p.top_left = {0, 12};
             p.bottom_right = {24, 98};
         },
         0},
        {"foreground corner beyond any picture",
         [](PpsSyntax& p) {
             p.num_slice_groups_minus1 = 1;
             p.slice_group_map_type = 2;
             p.top_left = {0};
             p.bottom_right = {0xFFFFFFF0u};
         },
         -1},
        {"box-out",
         [](PpsSyntax& p) {
             p.num_slice_groups_minus1 = 1;
             p.slice_group_map_type = 3;
             p.slice_group_change_direction_flag = 1;
             p.slice_group_change_rate_minus1 = 98;
         },
         0},
        {"explicit, the size of the named SPS",
         [](PpsSyntax& p) {
             p.num_slice_groups_minus1 = 2;
             p.slice_group_map_type = 6;
             // 98 + 1 = 99 units, exactly the 11 x 9 picture of entry 0; the next case has 100 and
             // is refused.
             p.pic_size_in_map_units_minus1 = 98;
             for (int i = 0; i < 99; ++i) p.slice_group_id.push_back(i % 3);
         },
         0},
        {"explicit, larger than the named SPS",
         [](PpsSyntax& p) {
             p.num_slice_groups_minus1 = 1;
             p.slice_group_map_type = 6;
             p.pic_size_in_map_units_minus1 = 99;
             p.slice_group_id.assign(100, 1);
         },
         -1},
        {"explicit, naming an empty SPS entry",
         [](PpsSyntax& p) {
             p.seq_parameter_set_id = 5;
             p.num_slice_groups_minus1 = 1;
             p.slice_group_map_type = 6;
             p.pic_size_in_map_units_minus1 = 1;
             p.slice_group_id.assign(2, 1);
         },
         -1},
        {"32 default references", [](PpsSyntax& p) { p.num_ref_idx_l1_default_active_minus1 = 31; }, 0},
        {"33 default references", [](PpsSyntax& p) { p.num_ref_idx_l0_default_active_minus1 = 32; }, -1},
    };
    for (const Case& c : cases) {
        PpsSyntax p;
        c.edit(p);
        Decoded d;
        Decode(p, &d);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (d.result != 0) continue;
        EXPECT_EQ(d.pps->num_slice_groups_minus1, p.num_slice_groups_minus1) << c.what;
        // With a single slice group the map type is not part of the syntax, so the record must
        // hold 0.
        EXPECT_EQ(d.pps->slice_group_map_type, p.num_slice_groups_minus1 ? p.slice_group_map_type : 0u);
        for (size_t g = 0; g < p.run_length_minus1.size(); ++g)
            EXPECT_EQ(d.pps->run_length_minus1[g], p.run_length_minus1[g]) << c.what;
        for (size_t g = 0; g < p.top_left.size(); ++g) {
            EXPECT_EQ(d.pps->top_left[g], p.top_left[g]) << c.what;
            EXPECT_EQ(d.pps->bottom_right[g], p.bottom_right[g]) << c.what;
        }
        EXPECT_EQ(d.pps->slice_group_change_direction_flag, p.slice_group_change_direction_flag);
        EXPECT_EQ(d.pps->slice_group_change_rate_minus1, p.slice_group_change_rate_minus1);
        if (p.slice_group_map_type == 6) {
            // An ASSERT, as the loop below reads through this pointer.
            ASSERT_NE(d.pps->slice_group_id, nullptr);
            for (size_t i = 0; i < p.slice_group_id.size(); ++i)
                ASSERT_EQ(d.pps->slice_group_id[i], p.slice_group_id[i]) << i;
        } else {
            EXPECT_EQ(d.pps->slice_group_id, nullptr) << c.what;
        }
    }
}

// SPS id 1 names an entry that is not valid, yet with mvc_mode 1 the set decodes and the id is
// stored as 0. The offset of -3 shows that the tail is still read in this mode.
TEST(DecodePPS, TwoViewModeStoresSpsIdZero) {
    PpsSyntax p;
    p.seq_parameter_set_id = 1;
    p.write_tail = true;
    p.transform_8x8_mode_flag = 1;
    p.second_chroma_qp_index_offset = -3;
    Decoded d;
    Decode(p, &d, 1);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.pps->seq_parameter_set_id, 0u);
    EXPECT_EQ(d.pps->second_chroma_qp_index_offset, -3);
}

}  // namespace
