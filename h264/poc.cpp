/*
 * Derives the order counts of a picture from its slice fields and the state left by earlier
 * pictures, so ComputePoc must be called in decoding order. Type 0 carries the high and low parts
 * of the last reference picture's count; types 1 and 2 carry the last frame_num and its
 * accumulated offset. ResetPocAfterMmco5 replaces that state, so it belongs after the ComputePoc
 * call of the same picture, which would otherwise overwrite the reset.
 */
#include "h264/poc.h"

namespace {

// Order counts of damaged streams may leave the 32-bit range: they wrap instead of
// overflowing.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// FrameNumOffset of types 1 and 2 (clauses 8.2.1.2, 8.2.1.3).
int32_t FrameNumOffset(const PocSliceFields& s, const PocState& st, int32_t max_frame_num) {
    if (s.idr) return 0;
    // The start value -1 counts as 0, so a first picture with frame_num 0 is not taken for a wrap.
    // A lower frame_num than before means the counter wrapped: with max_frame_num 16, going from
    // 15 to 0 adds 16 to the offset.
    const int32_t prev_fn = st.prev_frame_num < 0 ? 0 : st.prev_frame_num;
    return s.frame_num < prev_fn ? Wrap(int64_t(st.prevFrameNumOffset) + max_frame_num)
                                 : st.prevFrameNumOffset;
}

}  // namespace

int32_t ComputePoc(const SpsRecord& sps, const PocSliceFields& s, PocState* st,
                   PicOrderCounts* c) {
    const int32_t max_frame_num = int32_t(1) << (sps.log2_max_frame_num_minus4 + 4);
    switch (sps.pic_order_cnt_type) {
    case 0: {  // clause 8.2.1.1
        const int32_t max_lsb = int32_t(1) << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (s.idr) {
            st->prevPicOrderCntMsb = 0;
            st->prevPicOrderCntLsb = 0;
        }
        const int32_t lsb = s.pic_order_cnt_lsb;
        const int32_t prev_lsb = st->prevPicOrderCntLsb;
        int32_t msb;
        // The lsb wraps at max_lsb, so a fall of at least half the range means it went past the
        // top. With max_lsb 16, previous msb 0 and lsb 14, an lsb of 2 raises msb to 16 and the
        // count goes from 14 to 18. A rise of more than half, such as 2 to 14, lowers msb instead.
        if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2)
            msb = Wrap(int64_t(st->prevPicOrderCntMsb) + max_lsb);
        else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2)
            msb = Wrap(int64_t(st->prevPicOrderCntMsb) - max_lsb);
        else
            msb = st->prevPicOrderCntMsb;
        if (s.field_pic_flag) {
            c->own = Wrap(int64_t(msb) + lsb);
            if (s.bottom_field_flag)
                c->bottom = c->own;
            else
                c->top = c->own;
        } else {
            c->top = Wrap(int64_t(msb) + lsb);
            c->bottom = Wrap(int64_t(c->top) + s.delta_pic_order_cnt_bottom);
            c->own = c->top < c->bottom ? c->top : c->bottom;
        }
        // Non-reference pictures leave the state alone, so the next lsb is measured against the
        // last reference picture.
        if (s.nal_ref_idc != 0) {
            st->prevPicOrderCntMsb = msb;
            st->prevPicOrderCntLsb = lsb;
        }
        return 0;
    }
    case 1: {  // clause 8.2.1.2
        const int32_t offset = FrameNumOffset(s, *st, max_frame_num);
        const int32_t cycle = int32_t(sps.num_ref_frames_in_pic_order_cnt_cycle);
        int32_t abs_frame_num = cycle != 0 ? Wrap(int64_t(offset) + s.frame_num) : 0;
        if (s.nal_ref_idc == 0 && abs_frame_num > 0) abs_frame_num -= 1;
        int64_t delta = 0;
        for (int32_t i = 0; i < cycle; ++i) delta += sps.offset_for_ref_frame[i];
        const int32_t expected_delta_per_cycle = Wrap(delta);
        int64_t expected = 0;
        if (abs_frame_num > 0) {
            // abs_frame_num above 0 implies a non-zero cycle, so the division is defined. With
            // cycle 2 and abs_frame_num 5, cycle_count is 2 and in_cycle 0: expected is twice the
            // cycle sum plus offset_for_ref_frame[0].
            const int32_t cycle_count = (abs_frame_num - 1) / cycle;
            const int32_t in_cycle = (abs_frame_num - 1) % cycle;
            expected = int64_t(cycle_count) * expected_delta_per_cycle;
            for (int32_t i = 0; i <= in_cycle; ++i) expected += sps.offset_for_ref_frame[i];
        }
        if (s.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
        const int32_t expected_poc = Wrap(expected);
        const int32_t d0 = s.delta_pic_order_cnt[0];
        if (!s.field_pic_flag) {
            c->top = Wrap(int64_t(expected_poc) + d0);
            c->bottom = Wrap(int64_t(c->top) + sps.offset_for_top_to_bottom_field +
                             s.delta_pic_order_cnt[1]);
            c->own = c->top < c->bottom ? c->top : c->bottom;
        } else if (!s.bottom_field_flag) {
            c->own = c->top = Wrap(int64_t(expected_poc) + d0);
        } else {
            c->own = c->bottom =
                Wrap(int64_t(expected_poc) + sps.offset_for_top_to_bottom_field + d0);
        }
        st->prev_frame_num = s.frame_num;
        st->prevFrameNumOffset = offset;
        return 0;
    }
    case 2: {  // clause 8.2.1.3
        const int32_t offset = FrameNumOffset(s, *st, max_frame_num);
        // Output order follows decoding order: with offset 16 and frame_num 3 a reference picture
        // gets 38, a non-reference picture 37.
        const int32_t temp =
            s.idr ? 0 : Wrap(2 * (int64_t(offset) + s.frame_num) - (s.nal_ref_idc == 0 ? 1 : 0));
        if (!s.field_pic_flag) {
            c->top = c->bottom = temp;
        } else if (!s.bottom_field_flag) {
            c->top = temp;
        } else {
            c->bottom = temp;
        }
        c->own = temp;
        st->prev_frame_num = s.frame_num;
        st->prevFrameNumOffset = offset;
        return 0;
    }
    default:
        return -1;
    }
}

void ResetPocAfterMmco5(PocState* st, int32_t prev_structure, const PicOrderCounts& prev) {
    // A frame's top field keeps top - min(top, bottom), a field 0.
    st->prevPicOrderCntMsb = 0;
    if (prev_structure == 0) {
        // With top 8 and bottom 6 the stored lsb is 2; with top not above bottom it is 0.
        const int32_t temp = prev.top < prev.bottom ? prev.top : prev.bottom;
        st->prevPicOrderCntLsb = Wrap(int64_t(prev.top) - temp);
    } else {
        st->prevPicOrderCntLsb = 0;
    }
    st->prevFrameNumOffset = 0;
    st->prev_frame_num = 0;
}
