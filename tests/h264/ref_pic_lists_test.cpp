// Reference list rules over a plain view of the reference pictures: initial P and B lists
// of frames and fields, long-term ordering, the B-list swap, the list limits, list
// modification and the repetition rule, each with the choices the decoders differ in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h264/ref_pic_lists.h"

namespace {

// A frame of the view: frame_num, PicOrderCnt, reference and long-term field bits,
// LongTermFrameIdx, DOC.
struct F {
    uint32_t frame_num;
    int32_t poc;
    uint8_t ref = kRefBothBits;
    uint8_t lt = 0;
    uint32_t idx = 0;
    int32_t doc = 0;
};

struct View {
    std::vector<RefPicFrame> frames;
    explicit View(const std::vector<F>& fs) {
        for (const F& f : fs) {
            RefPicFrame r{};
            r.id = uint32_t(frames.size());
            r.frame_num = f.frame_num;
            r.PicOrderCnt = f.poc;
            r.reference = f.ref;
            r.long_term = f.lt;
            r.LongTermFrameIdx = f.idx;
            r.DOC = f.doc;
            frames.push_back(r);
        }
    }
    RefPicView view() { return {frames.data(), uint32_t(frames.size())}; }
};

RefCurrentPicture Cur(uint32_t structure, uint32_t frame_num, int32_t poc = 0, uint32_t max_frame_num = 16) {
    return {structure, frame_num, max_frame_num, poc, 1000};
}

// A list as "<view index><t|b>" per entry ("i" the inter-view entry, "-" empty).
std::string Text(const RefListEntry* list, uint32_t n) {
    std::string s;
    for (uint32_t k = 0; k < n; ++k) {
        if (k) s += ' ';
        const RefListEntry e = list[k];
        if (e.frame == kNoRefFrame) s += '-';
        else if (e.frame == kInterViewRef) s += 'i';
        else s += std::to_string(e.frame);
        if (e.frame != kNoRefFrame) s += e.structure == kRefTopField ? "t" : e.structure == kRefBottomField ? "b"
                                                                                                            : "";
    }
    return s;
}

struct Built {
    std::string l0, l1;
};

Built Init(const std::vector<F>& fs, const RefCurrentPicture& cur, bool b, const RefListPolicy& policy = {}) {
    View v(fs);
    RefPicLists lists;
    InitRefPicLists(v.view(), cur, b, policy, &lists);
    // Positions after the lists are empty.
    for (int l = 0; l < 2; ++l)
        for (uint32_t k = lists.count[l]; k < kRefListLength; ++k) EXPECT_EQ(lists.entry[l][k].frame, kNoRefFrame);
    return {Text(lists.entry[0], lists.count[0]), Text(lists.entry[1], lists.count[1])};
}

constexpr uint8_t T = kRefTopBit, B = kRefBottomBit, FB = kRefBothBits;

TEST(RefListInit, PFrames) {
    RefListPolicy limit3;
    limit3.frame_list_limit = 3;
    RefListPolicy all_decoded;
    all_decoded.decoded_before_only = false;
    struct Case {
        const char* name;
        std::vector<F> frames;
        uint32_t frame_num;
        RefListPolicy policy;
        std::string l0;
    };
    // clang-format off
    const Case cases[] = {
        {"by FrameNumWrap, descending", {{1, 0}, {3, 0}, {2, 0}}, 4, {}, "1 2 0"},
        // 14 wraps to -2 and 15 to -1 when frame_num is 2.
        {"across the wrap", {{14, 0}, {1, 0}, {15, 0}, {0, 0}}, 2, {}, "1 3 2 0"},
        {"long-term after short-term by index",
         {{5, 0, FB, FB, 2}, {3, 0}, {4, 0, FB, FB, 0}, {2, 0}},
         6, {}, "1 3 2 0"},
        {"a lone field or a mixed pair is no frame reference",
         {{1, 0, T}, {2, 0}, {3, 0, FB, B}, {4, 0, B, B}},
         5, {}, "1"},
        {"the limit keeps the largest", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0, FB, FB, 0}}, 6, limit3, "3 2 1"},
        {"decoded later: left out", {{1, 0, FB, 0, 0, 2000}, {2, 0}}, 3, {}, "1"},
        {"decoded later: kept when the order is not asked", {{1, 0, FB, 0, 0, 2000}, {2, 0}}, 3, all_decoded, "1 0"},
        {"no reference", {{1, 0, 0}}, 2, {}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Init(c.frames, Cur(kRefFrame, c.frame_num), false, c.policy);
        EXPECT_EQ(b.l0, c.l0);
        EXPECT_EQ(b.l1, "");
    }
}

TEST(RefListInit, BFrames) {
    RefListPolicy follows;
    follows.equal_poc_follows = true;
    struct Case {
        const char* name;
        std::vector<F> frames;
        int32_t poc;
        RefListPolicy policy;
        std::string l0, l1;
    };
    // clang-format off
    const Case cases[] = {
        {"before descending, after ascending", {{0, 0}, {1, 16}, {2, 8}, {3, 4}, {4, 24}}, 12, {}, "2 3 0 1 4",
         "1 4 2 3 0"},
        {"long-term after both", {{0, 0, FB, FB, 1}, {1, 8}, {2, 16}, {3, 2, FB, FB, 0}}, 12, {}, "1 2 3 0",
         "2 1 3 0"},
        {"equal POC left out", {{0, 0}, {1, 8}, {2, 4}}, 4, {}, "0 1", "1 0"},
        {"equal POC among the later ones", {{0, 0}, {1, 8}, {2, 4}}, 4, follows, "0 2 1", "2 1 0"},
        // Identical lists of two or more: list 1 starts with its second entry.
        {"only earlier ones: swapped", {{0, 0}, {1, 2}}, 6, {}, "1 0", "0 1"},
        {"only later ones: swapped", {{0, 8}, {1, 10}}, 6, {}, "0 1", "1 0"},
        {"one entry is not swapped", {{0, 8}}, 4, {}, "0", "0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Init(c.frames, Cur(kRefFrame, 5, c.poc), true, c.policy);
        EXPECT_EQ(b.l0, c.l0);
        EXPECT_EQ(b.l1, c.l1);
    }
}

TEST(RefListInit, PFields) {
    RefListPolicy limit4;
    limit4.field_list_limit = 4;
    struct Case {
        const char* name;
        std::vector<F> frames;
        uint32_t structure;
        RefListPolicy policy;
        std::string l0;
    };
    // clang-format off
    const Case cases[] = {
        // Frame 2 (FrameNumWrap 2) first, then 1, then 0; parities alternate.
        {"same parity first, alternating", {{0, 0}, {2, 0}, {1, 0}}, kRefTopField, {}, "1t 1b 2t 2b 0t 0b"},
        {"bottom field", {{0, 0}, {1, 0}}, kRefBottomField, {}, "1b 1t 0b 0t"},
        // The first field of the current frame (frame_num 3, top only) is a candidate.
        {"first field of the current frame", {{2, 0}, {3, 0, T}}, kRefBottomField, {}, "0b 1t 0t"},
        {"a parity that runs out", {{3, 0, T}, {2, 0, T}, {1, 0}}, kRefBottomField, {}, "2b 0t 1t 2t"},
        {"only the other parity", {{1, 0, B}, {2, 0, B}}, kRefTopField, {}, "1b 0b"},
        {"long-term fields after, by index",
         {{1, 0, FB, FB, 3}, {2, 0}, {3, 0, FB, FB, 1}}, kRefTopField, {}, "1t 1b 2t 2b 0t 0b"},
        {"a mixed pair in both parts", {{1, 0, FB, T, 0}, {2, 0}}, kRefTopField, {}, "1t 1b 0b 0t"},
        {"short-term fields fill the limit", {{1, 0}, {2, 0}, {3, 0, FB, FB, 0}}, kRefTopField, limit4,
         "1t 1b 0t 0b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Init(c.frames, Cur(c.structure, 3), false, c.policy);
        EXPECT_EQ(b.l0, c.l0);
    }
}

TEST(RefListInit, BFields) {
    RefListPolicy first_entry;
    first_entry.swap_rule = BListSwapRule::kSameFirstEntry;
    struct Case {
        const char* name;
        std::vector<F> frames;
        RefListPolicy policy;
        std::string l0, l1;
    };
    // clang-format off
    const Case cases[] = {
        // Current top field, POC 10: frames 0 (4) and 1 (10, equal: before) against 2 (16).
        {"equal POC among the earlier ones", {{0, 4}, {1, 10}, {2, 16}}, {}, "1t 1b 0t 0b 2t 2b",
         "2t 2b 1t 1b 0t 0b"},
        {"long-term fields after both", {{0, 4}, {1, 16}, {2, 0, FB, FB, 0}}, {}, "0t 0b 1t 1b 2t 2b",
         "1t 1b 0t 0b 2t 2b"},
        // Before: frame 0 with a bottom field only; after: frame 1. Both lists start with
        // 1t and differ after it: swapped only when the first entries decide.
        {"same first entry, lists apart", {{0, 4, B}, {1, 16}}, {}, "1t 0b 1b", "1t 1b 0b"},
        {"same first entry, swapped by that rule", {{0, 4, B}, {1, 16}}, first_entry, "1t 0b 1b", "1b 1t 0b"},
        {"identical: swapped", {{0, 4}, {1, 6}}, {}, "1t 1b 0t 0b", "1b 1t 0t 0b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Init(c.frames, Cur(kRefTopField, 5, 10), true, c.policy);
        EXPECT_EQ(b.l0, c.l0);
        EXPECT_EQ(b.l1, c.l1);
    }
}

TEST(RefListInit, PictureNumbers) {
    View v({{14, 0, FB, 0}, {2, 0, FB, FB, 3}});
    DerivePicNums(v.view(), Cur(kRefBottomField, 3));
    const RefPicFrame& s = v.frames[0];
    EXPECT_EQ(s.FrameNumWrap, -2);
    EXPECT_EQ(s.PicNum[0], -2);
    EXPECT_EQ(s.PicNum[kRefTopField], -4);     // 2 x -2, other parity
    EXPECT_EQ(s.PicNum[kRefBottomField], -3);  // 2 x -2 + 1, same parity
    const RefPicFrame& l = v.frames[1];
    EXPECT_EQ(l.LongTermPicNum[0], 3);
    EXPECT_EQ(l.LongTermPicNum[kRefTopField], 6);
    EXPECT_EQ(l.LongTermPicNum[kRefBottomField], 7);
}

// Operations as (idc, value) pairs, ended by idc 3.
struct Ops {
    uint32_t idc[kMaxActiveRefs + 1];
    uint32_t value[kMaxActiveRefs + 1];
    Ops(std::initializer_list<std::pair<uint32_t, uint32_t>> ops) {
        uint32_t n = 0;
        for (auto [i, v] : ops) {
            idc[n] = i;
            value[n++] = v;
        }
        idc[n] = 3;
    }
};

struct ModCase {
    const char* name;
    std::vector<F> frames;
    uint32_t structure;
    uint32_t active;
    Ops ops;
    RefListPolicy policy;
    int32_t result;
    std::string list;  // the first active positions
    bool second_view = false;
};

void RunModification(const ModCase& c) {
    SCOPED_TRACE(c.name);
    View v(c.frames);
    const RefCurrentPicture cur = Cur(c.structure, 5, 0);
    RefPicLists lists;
    InitRefPicLists(v.view(), cur, false, c.policy, &lists);
    RepeatLastRefEntry(lists.entry[0], c.active);
    EXPECT_EQ(ModifyRefPicList(v.view(), cur, c.policy, lists.entry[0], c.active, c.ops.idc, c.ops.value,
                               c.second_view),
              c.result);
    if (c.result == 0) {
        EXPECT_EQ(Text(lists.entry[0], c.active), c.list);
    }
}

TEST(RefListModification, FrameOperations) {
    RefListPolicy fails;
    fails.missing_picture_fails = true;
    RefListPolicy full_fails;
    full_fails.long_term_when_full_fails = true;
    // frame_num 5; frames 4 3 2 1 (view indices 0..3), frame 14 (PicNum -2), long-term
    // index 0 at view index 5.
    const std::vector<F> refs = {{4, 0}, {3, 0}, {2, 0}, {1, 0}, {14, 0}, {9, 0, FB, FB, 0}};
    // clang-format off
    const ModCase cases[] = {
        {"PicNum 4 first, then PicNum 2", refs, kRefFrame, 4, {{0, 0}, {0, 1}}, {}, 0, "0 2 1 3"},
        {"the moved picture leaves its old place", refs, kRefFrame, 6, {{0, 2}}, {}, 0, "2 0 1 3 4 5"},
        {"subtraction wraps below 0", refs, kRefFrame, 3, {{0, 6}}, {}, 0, "4 0 1"},
        {"addition wraps at MaxPicNum", refs, kRefFrame, 3, {{0, 6}, {1, 2}}, {}, 0, "4 3 0"},
        {"long-term", refs, kRefFrame, 3, {{2, 0}}, {}, 0, "5 0 1"},
        {"long-term then short-term", refs, kRefFrame, 3, {{2, 0}, {0, 1}}, {}, 0, "5 1 0"},
        // PicNum 0 is missing; then PicNum 1 (picNumPred 0 + 1).
        {"a missing picture is passed over", refs, kRefFrame, 3, {{0, 4}, {1, 0}}, {}, 0, "3 0 1"},
        {"a missing picture fails when asked", refs, kRefFrame, 3, {{0, 4}}, fails, -1, ""},
        {"a missing long-term picture fails when asked", refs, kRefFrame, 3, {{2, 7}}, fails, -1, ""},
        {"more operations than positions stay inside", refs, kRefFrame, 2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}, 0,
         "0 1"},
        {"long-term into a full list", refs, kRefFrame, 1, {{0, 0}, {2, 0}}, full_fails, -1, ""},
        {"operation above 5", refs, kRefFrame, 2, {{6, 0}}, {}, -1, ""},
        {"active length 0", refs, kRefFrame, 0, {{0, 0}}, {}, -1, ""},
        {"active length above 32", refs, kRefFrame, 33, {{0, 0}}, {}, -1, ""},
        // The repeated list 0 1 1 1 takes 1 to the front; positions past the compacted ones
        // keep what they held.
        {"a repeated short list", {{4, 0}, {3, 0}}, kRefFrame, 4, {{0, 1}}, {}, 0, "1 0 1 1"},
    };
    // clang-format on
    for (const ModCase& c : cases) RunModification(c);
}

TEST(RefListModification, FieldsAndViews) {
    RefListPolicy from_list;
    from_list.short_term_from_list = true;
    from_list.long_term_from_list = true;
    from_list.field_list_limit = 2;
    // Current top field of frame_num 5: CurrPicNum 11; frame 4's top field is PicNum 9,
    // its bottom field 8; frame 3's top 7, bottom 6.
    const std::vector<F> refs = {{4, 0}, {3, 0}, {2, 0, FB, FB, 1}};
    // clang-format off
    const ModCase cases[] = {
        {"opposite parity first", refs, kRefTopField, 4, {{0, 2}}, {}, 0, "0b 0t 1t 1b"},
        {"same parity of the older frame", refs, kRefTopField, 3, {{0, 3}}, {}, 0, "1t 0t 0b"},
        // LongTermPicNum of index 1: top 3 (same parity), bottom 2.
        {"long-term field", refs, kRefTopField, 3, {{2, 2}}, {}, 0, "2b 0t 0b"},
        // The list holds 0t 0b: 1t is not among its entries.
        {"searched in the list only", refs, kRefTopField, 2, {{0, 3}}, from_list, 0, "0t 0b"},
        {"found in the list", refs, kRefTopField, 2, {{0, 2}}, from_list, 0, "0b 0t"},
        {"inter-view entry", refs, kRefTopField, 3, {{5, 0}, {0, 1}}, {}, 0, "it 0t 0b", true},
        {"inter-view operations of the base view are passed over", refs, kRefTopField, 3, {{4, 0}}, {}, 0,
         "0t 0b 1t", false},
    };
    // clang-format on
    for (const ModCase& c : cases) RunModification(c);
}

TEST(RefListModification, RepeatLastEntry) {
    RefListEntry list[kRefListLength];
    for (RefListEntry& e : list) e = kEmptyRefEntry;
    list[0] = {2, kRefTopField, 0};
    list[1] = {1, kRefBottomField, 0};
    list[3] = {0, kRefTopField, 0};
    RepeatLastRefEntry(list, 6);
    EXPECT_EQ(Text(list, 7), "2t 1b 1b 0t 0t 0t -");
}

}  // namespace
