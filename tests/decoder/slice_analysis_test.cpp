// The calling thread's slice analysis: new-picture detection, DOC numbering, redundant
// slices, and the syntax kept for list modification and marking. The decoder object is
// used without its workers or picture buffer (the analysis of a first picture marks
// nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/aligned_memory.h"
#include "decoder/h264_decoder.h"
#include "support/bit_writer.h"

namespace {

struct SliceSpec {
    uint32_t first_mb = 0;
    uint32_t slice_type = 0;  // 0 P, 1 B, 2 I (+5 allowed)
    uint32_t frame_num = 0;
    int field = -1;  // -1 frame, 0 top, 1 bottom
    uint32_t idr = 0;
    uint32_t idr_pic_id = 0;
    uint32_t lsb = 0;
    uint32_t redundant_pic_cnt = 0;
    uint32_t nal_ref_idc = 1;
    uint32_t view = 0;
    std::vector<uint32_t> mmco = {};  // operations with their arguments, ended by 0 when given
};

class SliceAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        d = std::make_unique<H264Decoder>();
        ctx = reinterpret_cast<DecoderThreadContext*>(AlignedAlloc(sizeof(DecoderThreadContext)));
        SpsRecord& sps = d->sps_table[0];
        sps.valid = 1;
        sps.profile_idc = 77;
        sps.log2_max_frame_num_minus4 = 0;  // frame_num: 4 bits
        sps.pic_order_cnt_type = 0;
        sps.log2_max_pic_order_cnt_lsb_minus4 = 2;  // lsb: 6 bits
        sps.num_ref_frames = 4;
        sps.frame_mbs_only_flag = 0;
        sps.pic_width_in_mbs_minus1 = 10;
        sps.pic_height_in_map_units_minus1 = 8;
        d->active_sps = &sps;  // nothing to switch
        PpsRecord& pps = d->pps_table[0];
        pps.valid = 1;
        pps.num_ref_idx_l0_default_active_minus1 = 1;
    }
    void TearDown() override { AlignedFree(ctx); }

    std::vector<uint8_t> Header(const SliceSpec& s) const {
        const PpsRecord& pps = d->pps_table[0];
        BitWriter w;
        w.Ue(s.first_mb).Ue(s.slice_type).Ue(0).U(4, s.frame_num);
        if (s.field >= 0) w.Bit(1).Bit(uint32_t(s.field));
        else w.Bit(0);
        if (s.idr) w.Ue(s.idr_pic_id);
        w.U(6, s.lsb);
        if (pps.redundant_pic_cnt_present_flag) w.Ue(s.redundant_pic_cnt);
        const uint32_t kind = s.slice_type % 5;
        if (kind == 1) w.Bit(1);  // direct_spatial_mv_pred_flag
        if (kind != 2) w.Bit(0);  // num_ref_idx_active_override_flag
        if (kind != 2) w.Bit(0);  // ref_pic_list_modification_flag_l0
        if (kind == 1) w.Bit(0);  // ..._l1
        if (s.nal_ref_idc) {
            if (s.idr) {
                w.Bit(0).Bit(0);
            } else if (s.mmco.empty()) {
                w.Bit(0);
            } else {
                w.Bit(1);
                for (uint32_t v : s.mmco) w.Ue(v);
            }
        }
        w.Se(0);  // slice_qp_delta
        w.Trailing();
        return w.bytes();
    }

    // new-picture result; status in *status
    int32_t Analyze(const SliceSpec& s, int32_t* status = nullptr) {
        std::vector<uint8_t> bytes = Header(s);
        StreamReader rd;
        rd.start = bytes.data();
        rd.length = uint32_t(bytes.size());
        ExpGolomb_Parser::InitReader(&rd);
        int32_t new_sps = 0, st = 0, kind = 0, pps_id = 0;
        int32_t r = d->AnalyzeSlice(ctx, &rd, s.idr, s.view, s.nal_ref_idc, &new_sps, &st, &kind, &pps_id);
        if (status) *status = st;
        // What queueing the picture does: its frame_num becomes the last one queued.
        if (r == 1 && st == 0) d->last_frame_num = d->frame_num;
        return r;
    }

    std::unique_ptr<H264Decoder> d;
    DecoderThreadContext* ctx = nullptr;
};

TEST_F(SliceAnalysis, FramesTakeMultiplesOfFourAndSecondFieldsTwoMore) {
    struct Step {
        SliceSpec slice;
        int32_t doc;
        int32_t poc;
    };
    const std::vector<Step> steps = {
        {{.slice_type = 7, .frame_num = 0, .idr = 1, .lsb = 0}, 0, 0},
        {{.slice_type = 5, .frame_num = 1, .lsb = 4}, 4, 4},
        // a field pair: top then bottom of one frame_num
        {{.slice_type = 0, .frame_num = 2, .field = 0, .lsb = 8}, 8, 8},
        {{.slice_type = 0, .frame_num = 2, .field = 1, .lsb = 9}, 10, 9},
        // a bottom-first pair
        {{.slice_type = 0, .frame_num = 3, .field = 1, .lsb = 13}, 12, 13},
        {{.slice_type = 0, .frame_num = 3, .field = 0, .lsb = 12}, 14, 12},
        // non-reference field pairs share frame_num: the next pair is a new frame
        {{.slice_type = 1, .frame_num = 4, .field = 0, .lsb = 10, .nal_ref_idc = 0}, 16, 10},
        {{.slice_type = 1, .frame_num = 4, .field = 1, .lsb = 11, .nal_ref_idc = 0}, 18, 11},
        {{.slice_type = 1, .frame_num = 4, .field = 0, .lsb = 14, .nal_ref_idc = 0}, 20, 14},
        {{.slice_type = 1, .frame_num = 4, .field = 1, .lsb = 15, .nal_ref_idc = 0}, 22, 15},
        // a non-reference frame, then a non-reference bottom field of the same
        // frame_num: not a second field of the frame
        {{.slice_type = 1, .frame_num = 4, .lsb = 17, .nal_ref_idc = 0}, 24, 17},
        {{.slice_type = 1, .frame_num = 4, .field = 1, .lsb = 19, .nal_ref_idc = 0}, 28, 19},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        int32_t status = -2;
        EXPECT_EQ(Analyze(steps[i].slice, &status), 1) << "step " << i;
        EXPECT_EQ(status, 0) << "step " << i;
        EXPECT_EQ(d->stream.doc_counter, steps[i].doc) << "step " << i;
        EXPECT_EQ(d->this_poc, steps[i].poc) << "step " << i;
    }
    EXPECT_EQ(d->stream.started_with_idr, 1);
}

TEST_F(SliceAnalysis, SecondViewAddsOneAndTwoViewFieldsAddOneEach) {
    d->options.mvc_mode.store(1);
    struct Step {
        SliceSpec slice;
        int32_t doc;
    };
    const std::vector<Step> steps = {
        {{.slice_type = 2, .frame_num = 0, .idr = 1}, 0},
        {{.slice_type = 0, .frame_num = 0, .idr = 0, .view = 1}, 1},
        {{.slice_type = 0, .frame_num = 1, .lsb = 4}, 4},
        {{.slice_type = 0, .frame_num = 1, .lsb = 4, .view = 1}, 5},
        {{.slice_type = 0, .frame_num = 2, .field = 0, .lsb = 8}, 8},
        {{.slice_type = 0, .frame_num = 2, .field = 0, .lsb = 8, .view = 1}, 9},
        {{.slice_type = 0, .frame_num = 2, .field = 1, .lsb = 9}, 10},
        {{.slice_type = 0, .frame_num = 2, .field = 1, .lsb = 9, .view = 1}, 11},
        {{.slice_type = 0, .frame_num = 3, .lsb = 12}, 12},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(Analyze(steps[i].slice), 1) << "step " << i;
        EXPECT_EQ(d->stream.doc_counter, steps[i].doc) << "step " << i;
    }
}

TEST_F(SliceAnalysis, SlicesInAnyOrderStayInTheirPicture) {
    // Arbitrary slice order: the slice starting at macroblock 0 comes last.
    EXPECT_EQ(Analyze({.first_mb = 60, .slice_type = 2, .idr = 1}), 1);
    EXPECT_EQ(Analyze({.first_mb = 30, .slice_type = 2, .idr = 1}), 0);
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 2, .idr = 1}), 0);
    EXPECT_EQ(d->stream.doc_counter, 0);
    EXPECT_EQ(Analyze({.first_mb = 30, .slice_type = 0, .frame_num = 1, .lsb = 2}), 1);
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 0, .frame_num = 1, .lsb = 2}), 0);
    EXPECT_EQ(d->stream.doc_counter, 4);
    // Any of the distinguishing header fields starts a new picture even at the same
    // frame_num: the order count, the reference flag, the IDR id.
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 1, .frame_num = 2, .lsb = 6, .nal_ref_idc = 0}), 1);
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 1, .frame_num = 2, .lsb = 5, .nal_ref_idc = 0}), 1);
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 0, .frame_num = 2, .lsb = 7}), 1);
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 2, .idr = 1, .idr_pic_id = 1}), 1);
    EXPECT_EQ(Analyze({.first_mb = 0, .slice_type = 2, .idr = 1, .idr_pic_id = 2}), 1);
    EXPECT_EQ(d->stream.doc_counter, 24);
}

TEST_F(SliceAnalysis, RedundantSlicesAreDroppedWithoutTouchingTheState) {
    d->pps_table[0].redundant_pic_cnt_present_flag = 1;
    EXPECT_EQ(Analyze({.slice_type = 2, .idr = 1}), 1);
    int32_t status = 0;
    EXPECT_EQ(Analyze({.slice_type = 2, .idr = 1, .redundant_pic_cnt = 1}, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Analyze({.slice_type = 0, .frame_num = 1, .lsb = 2}, &status), 1);
    EXPECT_EQ(status, 0);
    // The redundant copy of picture 1 is refused; it neither starts a picture nor moves
    // the numbering.
    EXPECT_EQ(Analyze({.slice_type = 0, .frame_num = 1, .lsb = 2, .redundant_pic_cnt = 1}, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(d->stream.doc_counter, 4);
    EXPECT_EQ(Analyze({.first_mb = 40, .slice_type = 0, .frame_num = 1, .lsb = 2}, &status), 0);
    EXPECT_EQ(status, 0);
}

TEST_F(SliceAnalysis, UnusableHeadersAreRefused) {
    int32_t status = 0;
    // SP slice, unknown PPS, invalid SPS behind the PPS
    EXPECT_EQ(Analyze({.slice_type = 3, .idr = 1}, &status), 0);
    EXPECT_EQ(status, -1);
    d->pps_table[0].seq_parameter_set_id = 3;
    EXPECT_EQ(Analyze({.slice_type = 2, .idr = 1}, &status), 0);
    EXPECT_EQ(status, -1);
    d->pps_table[0].seq_parameter_set_id = 0;
    d->pps_table[0].valid = 0;
    EXPECT_EQ(Analyze({.slice_type = 2, .idr = 1}, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(d->stream.doc_counter, -1);
}

TEST_F(SliceAnalysis, MarkingOperationsAreKeptWholeAndOperationFiveIsNoted) {
    EXPECT_EQ(Analyze({.slice_type = 2, .idr = 1}), 1);
    // Operation 3 with a difference that needs 17 bits (field pictures), then 5, then 6.
    Analyze({.slice_type = 0, .frame_num = 1, .lsb = 40, .mmco = {3, 70000, 2, 5, 6, 1, 0}});
    EXPECT_EQ(d->mmco_op[0], 3u);
    EXPECT_EQ(Mmco3Difference(d->mmco_arg[0]), 70000u);
    EXPECT_EQ(Mmco3LongTermFrameIdx(d->mmco_arg[0]), 2u);
    EXPECT_EQ(d->mmco_op[1], 5u);
    EXPECT_EQ(d->mmco_op[2], 6u);
    EXPECT_EQ(d->mmco_arg[2], 1u);
    EXPECT_EQ(d->mmco_op[3], 0u);
    EXPECT_EQ(d->picture_has_mmco5, 1);
    EXPECT_EQ(d->prev_ref_had_mmco5, 1);
    // The next picture counts from the reset state (prevPicOrderCntLsb 0, not 40).
    EXPECT_EQ(Analyze({.slice_type = 0, .frame_num = 1, .lsb = 4}), 1);
    EXPECT_EQ(d->this_poc, 4);
    EXPECT_EQ(d->picture_has_mmco5, 0);
}

// A later slice of the picture whose marking cannot be read (33 operations, more than
// the lists hold) is lost; the marking its picture's good slice gave stays, and the
// operation 5 of the lost slice is not noted.
TEST_F(SliceAnalysis, ARefusedHeaderLeavesThePicturesMarkingAsItWas) {
    EXPECT_EQ(Analyze({.slice_type = 2, .idr = 1}), 1);
    int32_t status = -2;
    EXPECT_EQ(Analyze({.slice_type = 0, .frame_num = 1, .lsb = 40, .mmco = {1, 0, 0}}, &status), 1);
    EXPECT_EQ(status, 0);
    std::vector<uint32_t> damaged(33, 5);
    damaged.push_back(0);
    EXPECT_EQ(Analyze({.first_mb = 40, .slice_type = 0, .frame_num = 1, .lsb = 40, .mmco = damaged}, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(d->mmco_op[0], 1u);
    EXPECT_EQ(d->mmco_arg[0], 0u);
    EXPECT_EQ(d->mmco_op[1], 0u);
    EXPECT_EQ(d->picture_has_mmco5, 0);
}

}  // namespace
