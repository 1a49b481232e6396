// The parameter-set values of a picture's buffers: what the filler writes from the
// corpus streams' parameter sets, the rebuild gives back, in both matrix orders, down to
// the weight lists that decoding derives from the records.
#include <gtest/gtest.h>

#include <cstring>

#include "accel_kit/sequence_buffers.h"
#include "common/aligned_memory.h"
#include "h264/pps.h"
#include "h264/scaling_matrices.h"
#include "h264/sps.h"
#include "support/annexb.h"
#include "support/bit_writer.h"
#include "support/corpus.h"

namespace {

// The SPS and PPS fields that the buffers carry agree.
void ExpectCarriedFieldsAgree(const SpsRecord& a, const SpsRecord& b, const PpsRecord& p, const PpsRecord& q) {
    EXPECT_EQ(a.pic_width_in_mbs_minus1, b.pic_width_in_mbs_minus1);
    EXPECT_EQ(a.pic_height_in_map_units_minus1, b.pic_height_in_map_units_minus1);
    EXPECT_EQ(a.frame_mbs_only_flag, b.frame_mbs_only_flag);
    EXPECT_EQ(a.num_ref_frames, b.num_ref_frames);
    EXPECT_EQ(a.log2_max_frame_num_minus4, b.log2_max_frame_num_minus4);
    EXPECT_EQ(a.pic_order_cnt_type, b.pic_order_cnt_type);
    EXPECT_EQ(a.log2_max_pic_order_cnt_lsb_minus4, b.log2_max_pic_order_cnt_lsb_minus4);
    EXPECT_EQ(a.delta_pic_order_always_zero_flag, b.delta_pic_order_always_zero_flag);
    EXPECT_EQ(a.direct_8x8_inference_flag, b.direct_8x8_inference_flag);
    // chroma_format_idc goes as 1 always: monochrome streams are not described.
    EXPECT_EQ(p.entropy_coding_mode_flag, q.entropy_coding_mode_flag);
    EXPECT_EQ(p.transform_8x8_mode_flag, q.transform_8x8_mode_flag);
    EXPECT_EQ(p.bottom_field_pic_order_in_frame_present_flag, q.bottom_field_pic_order_in_frame_present_flag);
    EXPECT_EQ(p.num_slice_groups_minus1, q.num_slice_groups_minus1);
    EXPECT_EQ(p.slice_group_map_type, q.slice_group_map_type);
    EXPECT_EQ(p.slice_group_change_rate_minus1, q.slice_group_change_rate_minus1);
    EXPECT_EQ(p.num_ref_idx_l0_default_active_minus1, q.num_ref_idx_l0_default_active_minus1);
    EXPECT_EQ(p.num_ref_idx_l1_default_active_minus1, q.num_ref_idx_l1_default_active_minus1);
    EXPECT_EQ(p.weighted_pred_flag, q.weighted_pred_flag);
    EXPECT_EQ(p.weighted_bipred_idc, q.weighted_bipred_idc);
    EXPECT_EQ(p.pic_init_qp_minus26, q.pic_init_qp_minus26);
    EXPECT_EQ(p.pic_init_qs_minus26, q.pic_init_qs_minus26);
    EXPECT_EQ(p.chroma_qp_index_offset, q.chroma_qp_index_offset);
    EXPECT_EQ(p.second_chroma_qp_index_offset, q.second_chroma_qp_index_offset);
    EXPECT_EQ(p.deblocking_filter_control_present_flag, q.deblocking_filter_control_present_flag);
    EXPECT_EQ(p.constrained_intra_pred_flag, q.constrained_intra_pred_flag);
    EXPECT_EQ(p.redundant_pic_cnt_present_flag, q.redundant_pic_cnt_present_flag);
}

void ExpectSameWeightLists(const SpsRecord& a, const PpsRecord& p, const SpsRecord& b, const PpsRecord& q) {
    const uint8_t* wa[8];
    const uint8_t* wb[8];
    ChooseScalingLists(&a, &p, a.seq_scaling_matrix_present_flag || p.pic_scaling_matrix_present_flag, wa);
    ChooseScalingLists(&b, &q, b.seq_scaling_matrix_present_flag || q.pic_scaling_matrix_present_flag, wb);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::memcmp(wa[i], wb[i], i < 6 ? 16 : 64), 0) << "list " << i;
}

TEST(SequenceBuffersCorpus, EveryParameterSetPairComesBackFromTheBuffers) {
    int pairs = 0, matrices = 0;
    for (const CorpusEntry& e : LoadManifest()) {
        SCOPED_TRACE(e.file);
        std::vector<SpsRecord> sps_table(kMaxSpsCount);
        for (const StreamNal& u : UnitsOfTypes(SplitAnnexB(ReadStreamFile(e.file)), {7, 8})) {
            const std::vector<uint8_t> rbsp = RemoveEmulationPrevention(u.ebsp);
            if (u.nal_unit_type() == 7) {
                SpsRecord s{};
                if (DecodeSpsUnit(rbsp.data(), uint32_t(rbsp.size()), &s, nullptr) == 0)
                    sps_table[s.seq_parameter_set_id] = s;
                continue;
            }
            PpsRecord p{};
            if (DecodePpsUnit(rbsp.data(), uint32_t(rbsp.size()), &p, sps_table.data(), 0) != 0) continue;
            const SpsRecord& s = sps_table[p.seq_parameter_set_id];
            if (!s.valid) continue;
            ++pairs;
            matrices += s.seq_scaling_matrix_present_flag || p.pic_scaling_matrix_present_flag;
            for (MatrixOrder order : {MatrixOrder::kZigZag, MatrixOrder::kRaster}) {
                DXVA_PicParams_H264 pp{};
                DXVA_Qmatrix_H264 qm{};
                FillSequenceBuffers(s, p, order, &pp, &qm);
                SpsRecord rs{};
                PpsRecord rp{};
                RebuildParameterSets(pp, &qm, order, &rs, &rp);
                ExpectCarriedFieldsAgree(s, rs, p, rp);
                ExpectSameWeightLists(s, p, rs, rp);
            }
            AlignedFree(p.slice_group_id);
        }
    }
    EXPECT_GT(pairs, 50);
    EXPECT_GT(matrices, 0);  // streams with scaling matrices are among them
}

TEST(SequenceBuffers, TheMatrixOrderIsTheAdapters) {
    // A PPS-level list that is not symmetric shows the two orders apart: zig-zag entry 1
    // is the coefficient right of the DC one, raster entry 1 too, but entry 2 is the one
    // below it in zig-zag order and the next one to the right in raster order.
    SpsRecord s{};
    s.valid = 1;
    s.frame_mbs_only_flag = 1;
    PpsRecord p{};
    p.valid = 1;
    p.pic_scaling_matrix_present_flag = 1;
    for (uint32_t& f : p.pic_scaling_list_present_flag) f = 1;
    for (int i = 0; i < 16; ++i) p.scaling_list_4x4[0][i] = uint8_t(i + 1);  // column-major 4x + y
    DXVA_PicParams_H264 pp{};
    DXVA_Qmatrix_H264 zz{}, raster{};
    FillSequenceBuffers(s, p, MatrixOrder::kZigZag, &pp, &zz);
    FillSequenceBuffers(s, p, MatrixOrder::kRaster, &pp, &raster);
    EXPECT_EQ(zz.bScalingLists4x4[0][1], 5);      // (x 1, y 0)
    EXPECT_EQ(zz.bScalingLists4x4[0][2], 2);      // (x 0, y 1)
    EXPECT_EQ(raster.bScalingLists4x4[0][1], 5);  // (x 1, y 0)
    EXPECT_EQ(raster.bScalingLists4x4[0][2], 9);  // (x 2, y 0)
    EXPECT_EQ(raster.bScalingLists4x4[0][4], 2);  // (x 0, y 1)
}

}  // namespace
