// Picture order count of the slice analysed last (clause 8.2.1), on the calling thread.
#include "decoder/h264_decoder.h"

namespace {

// Order counts of damaged streams may leave the 32-bit range: they wrap instead of
// overflowing.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

}  // namespace

// Results go into members and the return value is only a status: 0, or -1 for an unknown order
// count type. The slice's fields, such as frame_num and field_pic_flag, must be set before the
// call. A field picture writes only the count of its own parity, so the other parity's count stays
// from an earlier picture.
int32_t H264Decoder::ComputePoc(const SpsRecord* sps, const PpsRecord* pps, uint32_t idr, uint32_t nal_ref_idc) {
    (void)pps;
    const int32_t max_frame_num = int32_t(1) << (sps->log2_max_frame_num_minus4 + 4);
    switch (sps->pic_order_cnt_type) {
    case 0: {  // clause 8.2.1.1
        const int32_t max_lsb = int32_t(1) << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (idr) {
            prevPicOrderCntMsb = 0;
            prevPicOrderCntLsb = 0;
        }
        const int32_t lsb = pic_order_cnt_lsb;
        // The lsb is assumed to have moved by the shorter way round. With max_lsb 16 and a
        // previous msb of 0, going from 14 to 2 is a drop of 12, so the msb becomes 16 and the
        // count 18; going from 2 to 14 gives msb -16 and count -2.
        if (lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - lsb >= max_lsb / 2)
            PicOrderCntMsb = Wrap(int64_t(prevPicOrderCntMsb) + max_lsb);
        else if (lsb > prevPicOrderCntLsb && lsb - prevPicOrderCntLsb > max_lsb / 2)
            PicOrderCntMsb = Wrap(int64_t(prevPicOrderCntMsb) - max_lsb);
        else
            PicOrderCntMsb = prevPicOrderCntMsb;
        int32_t own;
        if (field_pic_flag) {
            own = Wrap(int64_t(PicOrderCntMsb) + lsb);
            if (bottom_field_flag)
                bottom_poc = own;
            else
                top_poc = own;
        } else {
            top_poc = Wrap(int64_t(PicOrderCntMsb) + lsb);
            bottom_poc = Wrap(int64_t(top_poc) + delta_pic_order_cnt_bottom);
            own = top_poc < bottom_poc ? top_poc : bottom_poc;
        }
        this_poc = frame_poc = own;
        // Only a reference picture becomes the base for the next prediction, so a lost
        // non-reference picture cannot shift later counts.
        if (nal_ref_idc != 0) {
            prevPicOrderCntMsb = PicOrderCntMsb;
            prevPicOrderCntLsb = lsb;
        }
        return 0;
    }
    case 1: {  // clause 8.2.1.2
        if (idr) {
            FrameNumOffset = 0;
        } else {
            // A negative previous number is taken as 0, so it cannot look like a wrap. Otherwise a
            // falling frame_num means one: with max_frame_num 16, 15 followed by 0 adds 16 to the
            // offset.
            const int32_t prev_fn = poc_prev_frame_num < 0 ? 0 : poc_prev_frame_num;
            FrameNumOffset = frame_num < prev_fn ? Wrap(int64_t(prevFrameNumOffset) + max_frame_num) : prevFrameNumOffset;
        }
        const int32_t cycle = int32_t(sps->num_ref_frames_in_pic_order_cnt_cycle);
        // An empty cycle leaves absFrameNum at 0, which also keeps the divisions by cycle below
        // from being reached.
        absFrameNum = cycle != 0 ? Wrap(int64_t(FrameNumOffset) + frame_num) : 0;
        if (nal_ref_idc == 0 && absFrameNum > 0) absFrameNum -= 1;
        int64_t delta = 0;
        for (int32_t i = 0; i < cycle; ++i) delta += sps->offset_for_ref_frame[i];
        ExpectedDeltaPerPicOrderCntCycle = Wrap(delta);
        int64_t expected = 0;
        if (absFrameNum > 0) {
            // With offsets 2 and 4 and absFrameNum 5, two whole cycles give 12 and the first entry
            // of the third adds 2, so 14 is expected.
            picOrderCntCycleCnt = (absFrameNum - 1) / cycle;
            frameNumInPicOrderCntCycle = (absFrameNum - 1) % cycle;
            expected = int64_t(picOrderCntCycleCnt) * ExpectedDeltaPerPicOrderCntCycle;
            for (int32_t i = 0; i <= frameNumInPicOrderCntCycle; ++i) expected += sps->offset_for_ref_frame[i];
        }
        if (nal_ref_idc == 0) expected += sps->offset_for_non_ref_pic;
        expectedPicOrderCnt = Wrap(expected);
        const int32_t d0 = delta_pic_order_cnt[0];
        int32_t own;
        if (!field_pic_flag) {
            top_poc = Wrap(int64_t(expectedPicOrderCnt) + d0);
            bottom_poc = Wrap(int64_t(top_poc) + sps->offset_for_top_to_bottom_field + delta_pic_order_cnt[1]);
            own = top_poc < bottom_poc ? top_poc : bottom_poc;
        } else if (!bottom_field_flag) {
            own = top_poc = Wrap(int64_t(expectedPicOrderCnt) + d0);
        } else {
            // A field uses only delta 0, even a bottom field; delta 1 applies to the bottom field
            // of a frame.
            own = bottom_poc = Wrap(int64_t(expectedPicOrderCnt) + sps->offset_for_top_to_bottom_field + d0);
        }
        this_poc = frame_poc = own;
        // Unlike type 0, non-reference pictures update this state too, as a wrap is detected
        // against the picture just before.
        poc_prev_frame_num = frame_num;
        prevFrameNumOffset = FrameNumOffset;
        return 0;
    }
    case 2: {  // clause 8.2.1.3
        int32_t temp;
        if (idr) {
            FrameNumOffset = 0;
            temp = 0;
        } else {
            const int32_t prev_fn = poc_prev_frame_num < 0 ? 0 : poc_prev_frame_num;
            FrameNumOffset = frame_num < prev_fn ? Wrap(int64_t(prevFrameNumOffset) + max_frame_num) : prevFrameNumOffset;
            // Output follows decoding order: at offset 0, frame_num 3 gives 6 for a reference
            // picture and 5 for a non-reference one, just ahead of it.
            temp = Wrap(2 * (int64_t(FrameNumOffset) + frame_num) - (nal_ref_idc == 0 ? 1 : 0));
        }
        if (!field_pic_flag) {
            top_poc = bottom_poc = temp;
        } else if (!bottom_field_flag) {
            top_poc = temp;
        } else {
            bottom_poc = temp;
        }
        this_poc = frame_poc = temp;
        poc_prev_frame_num = frame_num;
        prevFrameNumOffset = FrameNumOffset;
        return 0;
    }
    default:
        return -1;
    }
}

// Must run before the next picture's counts are computed, since it reads top_poc and bottom_poc of
// the picture that carried the operation; prev_structure is that picture's structure.
void H264Decoder::ResetPocAfterMmco5(int32_t prev_structure) {
    // After memory_management_control_operation 5 the picture counts as frame_num 0 with
    // its order counts lowered by tempPicOrderCnt (clauses 8.2.1 and 7.4.3): a frame's
    // top field keeps top - min(top, bottom), a field 0.
    prevPicOrderCntMsb = 0;
    if (prev_structure == 0) {
        // Top 21 and bottom 20 leave an lsb of 1; a top field that comes first leaves 0.
        const int32_t temp = top_poc < bottom_poc ? top_poc : bottom_poc;
        prevPicOrderCntLsb = Wrap(int64_t(top_poc) - temp);
    } else {
        prevPicOrderCntLsb = 0;
    }
    // With the old values kept, the next small frame_num would pass for a wrap and add
    // max_frame_num.
    prevFrameNumOffset = 0;
    poc_prev_frame_num = 0;
    gap_frame_num = 0;
    prev_ref_frame_num = 0;
}
