// Reference marking rules over a plain view of the reference pictures: the sliding
// window, IDR pictures, each memory_management_control_operation on frames and fields
// (operation 3's full difference range, operation 4 compared signed, operation 5's
// order counts), the current picture's marks and the frames of a frame_num gap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h264/ref_pic_marking.h"

namespace {

// A frame of the view: frame_num, reference and long-term field bits, LongTermFrameIdx.
struct F {
    uint32_t frame_num;
    uint8_t ref = kRefBothBits;
    uint8_t lt = 0;
    uint32_t idx = 0;
};

std::vector<RefPicFrame> Frames(const std::vector<F>& fs) {
    std::vector<RefPicFrame> v;
    for (const F& f : fs) {
        RefPicFrame r{};
        r.id = uint32_t(v.size());
        r.frame_num = f.frame_num;
        r.reference = f.ref;
        r.long_term = f.lt;
        r.LongTermFrameIdx = f.idx;
        v.push_back(r);
    }
    return v;
}

// The marks of each frame: per field (top, bottom) '-' none, 's' short-term, 'l'
// long-term, and ":idx" after a frame with a long-term field; frames apart by spaces.
std::string Marks(const std::vector<RefPicFrame>& v) {
    std::string s;
    for (const RefPicFrame& f : v) {
        if (!s.empty()) s += ' ';
        for (uint8_t bit : {kRefTopBit, kRefBottomBit})
            s += !(f.reference & bit) ? '-' : (f.long_term & bit) ? 'l'
                                                                  : 's';
        if (f.reference & f.long_term) s += ":" + std::to_string(f.LongTermFrameIdx);
    }
    return s;
}

RefMarkingPicture Pic(uint32_t structure, uint32_t frame_num, uint32_t current, uint32_t max_num_ref_frames = 4,
                      uint32_t max_frame_num = 16) {
    RefMarkingPicture p{};
    p.picture.structure = structure;
    p.picture.frame_num = frame_num;
    p.picture.MaxFrameNum = max_frame_num;
    p.current = current;
    p.max_num_ref_frames = max_num_ref_frames;
    return p;
}

constexpr uint8_t T = kRefTopBit, B = kRefBottomBit, FB = kRefBothBits;

TEST(RefMarking, SlidingWindow) {
    struct Case {
        const char* name;
        std::vector<F> frames;
        uint32_t frame_num, max_num_ref_frames;
        bool removed;
        std::string marks;
    };
    const Case cases[] = {
        {"full: the smallest FrameNumWrap goes", {{3}, {1}, {2}}, 4, 3, true, "ss -- ss"},
        // frame_num 1: 14 and 15 wrap to -2 and -1.
        {"across the wrap", {{0}, {14}, {15}}, 1, 3, true, "ss -- ss"},
        {"not full", {{3}, {1}, {2}}, 4, 4, false, "ss ss ss"},
        {"long-term frames count but stay", {{3}, {1, FB, FB, 0}, {2}}, 4, 3, true, "ss ll:0 --"},
        {"max_num_ref_frames 0 keeps one", {{3}}, 4, 0, true, "--"},
        // A pair with a field of each kind counts twice and loses only its short-term field.
        {"a mixed pair", {{1, FB, T, 0}, {3}}, 4, 3, true, "l-:0 ss"},
        {"only long-term frames", {{1, FB, FB, 0}, {3, FB, FB, 1}}, 4, 2, false, "ll:0 ll:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RefPicFrame> v = Frames(c.frames);
        EXPECT_EQ(SlidingWindow({v.data(), uint32_t(v.size())},
                                Pic(kRefFrame, c.frame_num, kNoRefFrame, c.max_num_ref_frames), RefMarkingPolicy{}),
                  c.removed);
        EXPECT_EQ(Marks(v), c.marks);
    }
    // More frames than the window holds: the exact rule leaves them, the other policy
    // removes the oldest.
    for (bool when_over : {false, true}) {
        SCOPED_TRACE(when_over ? "slides when over" : "slides when full only");
        RefMarkingPolicy policy;
        policy.window_slides_when_over = when_over;
        std::vector<RefPicFrame> v = Frames({{3}, {1}, {2}});
        EXPECT_EQ(SlidingWindow({v.data(), 3}, Pic(kRefFrame, 4, kNoRefFrame, 2), policy), when_over);
        EXPECT_EQ(Marks(v), when_over ? "ss -- ss" : "ss ss ss");
    }
    // The first field of the current frame is not counted (counted, the window of 2
    // would be full and frame 2 would go).
    std::vector<RefPicFrame> v = Frames({{2}, {3, T}});
    EXPECT_FALSE(SlidingWindow({v.data(), 2}, Pic(kRefBottomField, 3, 1, 2), RefMarkingPolicy{}));
    EXPECT_EQ(Marks(v), "ss s-");
}

TEST(RefMarking, IdrPicture) {
    for (bool long_term : {false, true}) {
        std::vector<RefPicFrame> v = Frames({{3}, {1, FB, FB, 2}, {0, 0}});
        RefMarkingState state;
        state.MaxLongTermFrameIdx = 5;
        MarkIdrPicture({v.data(), 3}, Pic(kRefFrame, 0, 2), long_term, &state);
        EXPECT_EQ(Marks(v), "-- -- --");
        EXPECT_EQ(state.MaxLongTermFrameIdx, long_term ? 0 : -1);
        MarkCurrentPicture({v.data(), 3}, Pic(kRefFrame, 0, 2), long_term, 0);
        EXPECT_EQ(Marks(v), long_term ? "-- -- ll:0" : "-- -- ss");
    }
}

struct Op {
    uint32_t code, value, idx = 0;
};

RefMarkingOutcome Apply(std::vector<RefPicFrame>* v, const RefMarkingPicture& pic, const std::vector<Op>& ops,
                        RefMarkingState* state, const RefMarkingPolicy& policy = {}) {
    std::vector<RefMarkingOp> list;
    for (const Op& o : ops) {
        RefMarkingOp m{};
        m.memory_management_control_operation = o.code;
        m.difference_of_pic_nums_minus1 = o.value;
        m.long_term_pic_num = o.value;
        m.long_term_frame_idx = o.code == 3 ? o.idx : o.value;
        m.max_long_term_frame_idx_plus1 = o.value;
        list.push_back(m);
    }
    list.push_back({});
    return ApplyMemoryManagement({v->data(), uint32_t(v->size())}, pic, list.data(), uint32_t(list.size()), policy,
                                 state);
}

TEST(RefMarking, FrameOperations) {
    RefMarkingPolicy ends;
    ends.missing_frame_ends_list = true;
    RefMarkingPolicy either;
    either.pic_num_either_wrap = true;
    // Current frame_num 5 (view index 4, no marks yet); short-term 4 3 2, long-term
    // frame index 1 (frame 1).
    const std::vector<F> refs = {{4}, {3}, {2}, {1, FB, FB, 1}, {5, 0}};
    struct Case {
        const char* name;
        std::vector<Op> ops;
        RefMarkingPolicy policy;
        std::string marks;
        int32_t max_idx;
        bool current_long_term;
        bool missed = false;  // an operation 1 or 3 named no picture
    };
    const Case cases[] = {
        {"1: picNumX 3", {{1, 1}}, {}, "ss -- ss ll:1 --", 3, false},
        {"1: a missing picture is passed over", {{1, 9}, {1, 0}}, {}, "-- ss ss ll:1 --", 3, false, true},
        {"1: a missing picture ends the list when asked", {{1, 9}, {1, 0}}, ends, "ss ss ss ll:1 --", 3, false, true},
        // picNumX -14: frame 2 less MaxFrameNum.
        {"1: frame_num less MaxFrameNum is no FrameNumWrap", {{1, 18}}, {}, "ss ss ss ll:1 --", 3, false, true},
        {"1: unless either wrap is asked", {{1, 18}}, either, "ss ss -- ll:1 --", 3, false},
        {"2: long-term frame 1", {{2, 1}}, {}, "ss ss ss -- --", 3, false},
        {"2: no such long-term frame", {{2, 0}}, {}, "ss ss ss ll:1 --", 3, false},
        {"3: frame 2 takes index 1 from frame 1", {{3, 2, 1}}, {}, "ss ss ll:1 -- --", 3, false},
        {"3: frame 4 to index 0", {{3, 0, 0}}, {}, "ll:0 ss ss ll:1 --", 3, false},
        {"4: indices above 0 go", {{4, 1}}, {}, "ss ss ss -- --", 0, false},
        // max_long_term_frame_idx_plus1 0: "no long-term frame indices", -1, compared signed.
        {"4: 0 leaves no long-term frame", {{4, 0}}, {}, "ss ss ss -- --", -1, false},
        {"6: the current frame takes index 1", {{6, 1}}, {}, "ss ss ss -- --", 3, true},
        {"operations end at 0", {{1, 0}, {0, 0}, {1, 1}}, {}, "-- ss ss ll:1 --", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RefPicFrame> v = Frames(refs);
        RefMarkingState state;
        state.MaxLongTermFrameIdx = 3;
        const RefMarkingOutcome out = Apply(&v, Pic(kRefFrame, 5, 4), c.ops, &state, c.policy);
        EXPECT_EQ(Marks(v), c.marks);
        EXPECT_EQ(state.MaxLongTermFrameIdx, c.max_idx);
        EXPECT_EQ(out.current_long_term, c.current_long_term);
        EXPECT_FALSE(out.mmco5);
        EXPECT_EQ(out.missed_picture, c.missed);
    }
}

TEST(RefMarking, Operation3TakesTheWholeDifferenceRange) {
    // MaxFrameNum 1024, frame_num 600: difference_of_pic_nums_minus1 299 names frame 300.
    std::vector<RefPicFrame> v = Frames({{300}, {599}, {600, 0}});
    RefMarkingState state;
    Apply(&v, Pic(kRefFrame, 600, 2, 4, 1024), {{3, 299, 2}}, &state);
    EXPECT_EQ(Marks(v), "ll:2 ss --");
}

TEST(RefMarking, FieldOperations) {
    RefMarkingPolicy ends;
    ends.missing_field_ends_list = true;
    // Current bottom field of frame_num 3 (CurrPicNum 7), view index 3; its first field
    // (top) is a short-term reference. Frame 2's bottom field is PicNum 5, its top 4;
    // frame 1's 3 and 2. Frame 0 is long-term index 0 in both fields: LongTermPicNum top
    // 0, bottom 1.
    const std::vector<F> refs = {{0, FB, FB, 0}, {1}, {2}, {3, T}};
    struct Case {
        const char* name;
        std::vector<Op> ops;
        RefMarkingPolicy policy;
        std::string marks;
        bool current_long_term;
    };
    const Case cases[] = {
        {"1: the bottom field of frame 2", {{1, 1}}, {}, "ll:0 ss s- s-", false},
        {"1: the top field of frame 1", {{1, 4}}, {}, "ll:0 -s ss s-", false},
        {"1: the first field of the current frame", {{1, 0}}, {}, "ll:0 ss ss --", false},
        {"1: a missing field ends the list when asked", {{1, 20}, {1, 1}}, ends, "ll:0 ss ss s-", false},
        {"2: the bottom field of frame 0", {{2, 1}}, {}, "l-:0 ss ss s-", false},
        // A pair holding the index loses it whole.
        {"3: frame 1's top field takes index 0", {{3, 4, 0}}, {}, "-- ls:0 ss s-", false},
        // Both fields of frame 2 to index 1, one operation each.
        {"3: a pair, field by field", {{3, 1, 1}, {3, 2, 1}}, {}, "ll:0 ss ll:1 s-", false},
        {"6: the current field takes index 0", {{6, 0}}, {}, "-- ss ss s-", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RefPicFrame> v = Frames(refs);
        RefMarkingState state;
        state.MaxLongTermFrameIdx = 3;
        const RefMarkingOutcome out = Apply(&v, Pic(kRefBottomField, 3, 3), c.ops, &state, c.policy);
        EXPECT_EQ(Marks(v), c.marks);
        EXPECT_EQ(out.current_long_term, c.current_long_term);
    }
}

TEST(RefMarking, Operation6OnTheSecondFieldKeepsTheFirstFieldsIndex) {
    // The first field (top) of the current frame became long-term index 2 by operation 6;
    // the second field's operation 6 with index 2 keeps it, and another frame's single
    // long-term field with that index goes.
    std::vector<RefPicFrame> v = Frames({{1, B, B, 2}, {3, T, T, 2}});
    RefMarkingState state;
    const RefMarkingOutcome out = Apply(&v, Pic(kRefBottomField, 3, 1), {{6, 2}}, &state);
    ASSERT_TRUE(out.current_long_term);
    MarkCurrentPicture({v.data(), 2}, Pic(kRefBottomField, 3, 1), true, out.current_long_term_frame_idx);
    EXPECT_EQ(Marks(v), "-- ll:2");
}

TEST(RefMarking, Operation5) {
    RefMarkingPolicy keeps;
    keeps.mmco5_resets_current = false;
    struct Case {
        const char* name;
        uint32_t structure;
        RefMarkingPolicy policy;
        int32_t top, bottom;  // the current frame's counts after the operation
        uint32_t frame_num;
    };
    // The current frame's counts before: top 40, bottom 37, frame_num 6.
    const Case cases[] = {
        {"frame: tempPicOrderCnt is the smaller count", kRefFrame, {}, 3, 0, 0},
        {"top field: its own count", kRefTopField, {}, 0, 37, 0},
        {"bottom field: its own count", kRefBottomField, {}, 40, 0, 0},
        {"counts left when asked", kRefFrame, keeps, 40, 37, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RefPicFrame> v = Frames({{4}, {2, FB, FB, 0}, {6, 0}});
        v[2].FieldOrderCnt[0] = 40;
        v[2].FieldOrderCnt[1] = 37;
        v[2].PicOrderCnt = 37;
        RefMarkingState state;
        state.MaxLongTermFrameIdx = 2;
        const RefMarkingOutcome out = Apply(&v, Pic(c.structure, 6, 2), {{5, 0}}, &state, c.policy);
        EXPECT_TRUE(out.mmco5);
        EXPECT_EQ(Marks(v), "-- -- --");
        EXPECT_EQ(state.MaxLongTermFrameIdx, -1);
        EXPECT_EQ(v[2].FieldOrderCnt[0], c.top);
        EXPECT_EQ(v[2].FieldOrderCnt[1], c.bottom);
        EXPECT_EQ(v[2].frame_num, c.frame_num);
    }
}

TEST(RefMarking, CurrentPicture) {
    std::vector<RefPicFrame> v = Frames({{3, 0}});
    const RefPicView view = {v.data(), 1};
    MarkCurrentPicture(view, Pic(kRefTopField, 3, 0), false, 0);
    EXPECT_EQ(Marks(v), "s-");
    MarkCurrentPicture(view, Pic(kRefBottomField, 3, 0), true, 4);
    EXPECT_EQ(Marks(v), "sl:4");
    MarkCurrentPicture(view, Pic(kRefFrame, 3, kNoRefFrame), true, 4);  // no current frame: nothing
    EXPECT_EQ(Marks(v), "sl:4");
}

TEST(RefMarking, FrameNumGap) {
    struct Case {
        const char* name;
        uint32_t prev, frame_num, max_num_ref_frames;
        uint32_t first, count;
    };
    const Case cases[] = {
        {"no gap", 4, 5, 4, 0, 0},
        {"the same frame_num", 4, 4, 4, 0, 0},
        {"two missing", 4, 7, 4, 5, 2},
        {"across the wrap", 14, 2, 4, 15, 3},
        // Of 9 missing frames only the last 4 stay in a window of 4.
        {"more than the window", 2, 12, 4, 8, 4},
        {"window of 0 keeps one", 2, 6, 0, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t first = 99, count = 99;
        FrameNumGapFrames(c.prev, c.frame_num, 16, c.max_num_ref_frames, &first, &count);
        EXPECT_EQ(count, c.count);
        if (c.count) {
            EXPECT_EQ(first, c.first);
        }
    }
}

}  // namespace
