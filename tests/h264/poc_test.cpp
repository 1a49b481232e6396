// Picture order count (clause 8.2.1) of the three types, frames and fields, with the
// state a memory_management_control_operation 5 leaves.
#include <gtest/gtest.h>

#include <vector>

#include "h264/poc.h"

namespace {

struct Pic {
    int32_t frame_num;
    int field;  // -1 frame, 0 top, 1 bottom
    uint32_t idr;
    uint32_t ref;
    int32_t lsb_or_delta0;  // pic_order_cnt_lsb (type 0) or delta_pic_order_cnt[0] (type 1)
    int32_t delta1;         // delta_pic_order_cnt_bottom (type 0) or delta_pic_order_cnt[1]
    int32_t top, bottom, own;
};

class Poc : public ::testing::Test {
protected:
    void Run(const SpsRecord& sps, const std::vector<Pic>& pics) {
        for (size_t i = 0; i < pics.size(); ++i) {
            const Pic& p = pics[i];
            // clang-format off
            const PocSliceFields slice = {p.frame_num, p.field >= 0, p.field == 1, p.lsb_or_delta0,
                                          p.delta1, {p.lsb_or_delta0, p.delta1}, p.idr, p.ref};
            // clang-format on
            const PicOrderCounts before = counts;
            ASSERT_EQ(ComputePoc(sps, slice, &state, &counts), 0);
            // A field leaves the other parity's count as it was.
            EXPECT_EQ(counts.top, p.field != 1 ? p.top : before.top) << "picture " << i;
            EXPECT_EQ(counts.bottom, p.field != 0 ? p.bottom : before.bottom) << "picture " << i;
            EXPECT_EQ(counts.own, p.own) << "picture " << i;
        }
    }
    // After the picture that carried operation 5 (structure 0 frame, 2 bottom field).
    void ResetAfterMmco5(int32_t structure) { ResetPocAfterMmco5(&state, structure, counts); }
    PocState state;
    PicOrderCounts counts = {};
};

TEST_F(Poc, TypeZeroFollowsTheLsbAcrossWraps) {
    SpsRecord sps{};
    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
    Run(sps, {
                 {0, -1, 1, 1, 0, 0, 0, 0, 0},
                 {1, -1, 0, 1, 8, 1, 8, 9, 8},       // bottom one later
                 {2, -1, 0, 1, 14, -1, 14, 13, 13},  // bottom first: own = bottom
                 {3, -1, 0, 1, 2, 0, 18, 18, 18},    // lsb wrapped forward
                 {4, -1, 0, 0, 0, 0, 16, 16, 16},    // non-reference, earlier
                 {4, -1, 0, 0, 6, 0, 22, 22, 22},    // non-reference: no state change
                 {4, 0, 0, 1, 4, 0, 20, 0, 20},      // fields: own order counts
                 {4, 1, 0, 1, 5, 0, 0, 21, 21},
                 {5, -1, 1, 1, 10, 0, -6, -6, -6},  // IDR restarts from 0: 10 is above half
                 {6, -1, 0, 1, 1, 0, 1, 1, 1},      // 1 after 10 wraps forward
             });
}

TEST_F(Poc, TypeOneUsesTheCycleOfOffsets) {
    SpsRecord sps{};
    sps.pic_order_cnt_type = 1;
    sps.log2_max_frame_num_minus4 = 0;  // MaxFrameNum 16
    sps.num_ref_frames_in_pic_order_cnt_cycle = 2;
    sps.offset_for_ref_frame[0] = 4;
    sps.offset_for_ref_frame[1] = 2;
    sps.offset_for_non_ref_pic = -3;
    sps.offset_for_top_to_bottom_field = 1;
    // expected for absFrameNum n: cycle sums 4, 6, 10, 12, ...
    Run(sps, {
                 {0, -1, 1, 1, 0, 0, 0, 1, 0},
                 // an IDR's delta_pic_order_cnt[0] counts like any other picture's
                 {0, -1, 1, 1, 5, 0, 5, 6, 5},
                 {1, -1, 0, 1, 0, 0, 4, 5, 4},
                 {2, -1, 0, 1, 0, -2, 6, 5, 5},
                 {3, -1, 0, 0, 0, 0, 3, 4, 3},      // non-reference: absFrameNum 2, - 3
                 {3, 0, 0, 1, 1, 0, 11, 0, 11},     // top field: expected 10 + delta 1
                 {3, 1, 0, 1, 0, 0, 0, 11, 11},     // bottom field: 10 + 1
                 {15, -1, 0, 1, 0, 0, 46, 47, 46},  // absFrameNum 15: 7 cycles (42) + 4
                 {0, -1, 0, 1, 0, 0, 48, 49, 48},   // frame_num wraps: absFrameNum 16
             });
}

TEST_F(Poc, TypeTwoDoublesTheFrameNumber) {
    SpsRecord sps{};
    sps.pic_order_cnt_type = 2;
    sps.log2_max_frame_num_minus4 = 0;
    Run(sps, {
                 {0, -1, 1, 1, 0, 0, 0, 0, 0},
                 {1, -1, 0, 1, 0, 0, 2, 2, 2},
                 {2, -1, 0, 0, 0, 0, 3, 3, 3},
                 {2, 0, 0, 1, 0, 0, 4, 0, 4},
                 {2, 1, 0, 1, 0, 0, 0, 4, 4},
                 {15, -1, 0, 1, 0, 0, 30, 30, 30},
                 {0, -1, 0, 1, 0, 0, 32, 32, 32},
             });
}

TEST_F(Poc, OperationFiveRestartsTheCount) {
    SpsRecord sps{};
    sps.log2_max_frame_num_minus4 = 0;
    sps.pic_order_cnt_type = 2;
    Run(sps, {{0, -1, 1, 1, 0, 0, 0, 0, 0}, {7, -1, 0, 1, 0, 0, 14, 14, 14}});
    ResetAfterMmco5(0);  // the frame at frame_num 7 carried operation 5
    Run(sps, {{1, -1, 0, 1, 0, 0, 2, 2, 2}});

    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;  // 64
    Run(sps, {{0, -1, 1, 1, 0, 0, 0, 0, 0}, {1, -1, 0, 1, 30, 0, 30, 30, 30}, {2, -1, 0, 1, 60, 2, 60, 62, 60}});
    ResetAfterMmco5(0);                        // tempPicOrderCnt 60: the frame's top becomes 0
    Run(sps, {{1, -1, 0, 1, 4, 0, 4, 4, 4}});  // from 60 it would have wrapped to 68
    Run(sps, {{2, -1, 0, 1, 30, -4, 30, 26, 26}});
    ResetAfterMmco5(0);                            // bottom first: the top keeps 30 - 26 = 4
    Run(sps, {{1, -1, 0, 1, 35, 0, 35, 35, 35}});  // from 0 it would have wrapped to -29
    ResetAfterMmco5(2);                            // a bottom field: prevPicOrderCntLsb 0
    Run(sps, {{1, -1, 0, 1, 35, 0, -29, -29, -29}});
}

}  // namespace
