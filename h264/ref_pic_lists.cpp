/*
 * Turns the reference marks of a view's frames into the lists a slice refers by, then applies a
 * slice's list operations to one list at a time. InitRefPicLists derives the picture numbers,
 * gathers candidate frames into FrameGroup index sets, sorts them, writes entries to a BuiltList
 * and copies that into the caller's RefPicLists. ModifyRefPicList derives the numbers again and
 * edits a list in place, so it expects one already initialised. The lists hold frame indices
 * rather than pictures, so the view must keep its frame order while they are in use.
 */
#include "h264/ref_pic_lists.h"

#include <algorithm>

namespace {

// Work arrays: every frame of a view, every field of a view.
constexpr uint32_t kMaxFields = 2 * kMaxRefViewFrames;

// The clamp keeps the loops and the fixed FrameGroup arrays within kMaxRefViewFrames when
// view.count is larger.
uint32_t FramesOf(RefPicView view) { return std::min(view.count, kMaxRefViewFrames); }

// The DOC test is strict: with decoded_before_only set, a frame whose DOC equals the current
// picture's is left out.
bool IsCandidate(const RefPicFrame& f, const RefCurrentPicture& cur, const RefListPolicy& policy) {
    return f.reference && (!policy.decoded_before_only || f.DOC < cur.DOC);
}

// A long_term bit counts only where the reference bit is set too, so a leftover long_term mark
// makes a field neither kind.
uint8_t ShortTermBits(const RefPicFrame& f) { return uint8_t(f.reference & ~f.long_term); }
uint8_t LongTermBits(const RefPicFrame& f) { return uint8_t(f.reference & f.long_term); }

// A group of frames of the view, by index, sorted stably (equal keys keep view order).
struct FrameGroup {
    uint16_t index[kMaxRefViewFrames];
    uint32_t n = 0;

    // Has no bounds check: the index fits because callers add a view frame at most once to a group
    // and the view is clamped to kMaxRefViewFrames.
    void Add(uint32_t k) { index[n++] = uint16_t(k); }
    template <typename Less>
    void Sort(const RefPicFrame* frames, Less less) {
        std::stable_sort(index, index + n, [&](uint16_t a, uint16_t b) { return less(frames[a], frames[b]); });
    }
};

// The comparators: strict weak orders on one key each.
bool FrameNumWrapDesc(const RefPicFrame& a, const RefPicFrame& b) { return a.FrameNumWrap > b.FrameNumWrap; }
bool PocDesc(const RefPicFrame& a, const RefPicFrame& b) { return a.PicOrderCnt > b.PicOrderCnt; }
bool PocAsc(const RefPicFrame& a, const RefPicFrame& b) { return a.PicOrderCnt < b.PicOrderCnt; }
bool LongTermPicNumAsc(const RefPicFrame& a, const RefPicFrame& b) {
    return a.LongTermPicNum[0] < b.LongTermPicNum[0];
}
// Fields are ordered by the index of their frame, since a field's LongTermPicNum also depends on
// its parity.
bool LongTermFrameIdxAsc(const RefPicFrame& a, const RefPicFrame& b) {
    return a.LongTermFrameIdx < b.LongTermFrameIdx;
}

struct BuiltList {
    RefListEntry entry[kMaxFields];
    uint32_t n = 0;

    // An entry past kMaxFields is dropped. A view gives at most two fields per frame, so the lists
    // built here stay within that.
    void Add(uint32_t frame, uint8_t structure) {
        if (n < kMaxFields) entry[n++] = {uint16_t(frame), structure, 0};
    }
    void AddFrames(const FrameGroup& g) {
        for (uint32_t k = 0; k < g.n; ++k) Add(g.index[k], kRefFrame);
    }
};

// The fields of the group's frames taken alternately by parity, starting with the
// current one, each parity walking the frames in order to its next short-term (or
// long-term) field; when one parity runs out the rest of the other follow.
void AlternateFields(const RefPicFrame* frames, const FrameGroup& g, uint8_t first_parity, bool long_term,
                     BuiltList* out) {
    const uint8_t parity[2] = {first_parity, uint8_t(kRefBothBits ^ first_parity)};
    // The fields of each frame of the group that qualify.
    uint8_t bits[kMaxRefViewFrames];
    for (uint32_t k = 0; k < g.n; ++k)
        bits[k] = long_term ? LongTermBits(frames[g.index[k]]) : ShortTermBits(frames[g.index[k]]);
    // Each parity has its own position in the group, so a frame can give its two fields at
    // different times. With frames A (both fields), B (top only) and C (both), starting at top,
    // the order is A top, A bottom, B top, C bottom, C top.
    uint32_t pos[2] = {0, 0};
    // Moves parity p to its next qualifying frame without taking it, so a repeated call changes
    // nothing until pos[p] is advanced. False means the parity is used up.
    auto next = [&](int p) -> bool {
        for (; pos[p] < g.n; ++pos[p])
            if (bits[pos[p]] & parity[p]) return true;
        return false;
    };
    int p = 0;
    for (;;) {
        // The starting parity may have no field at all, as when the group holds only bottom fields
        // and top comes first; then the other parity begins. When both are used up the run is
        // done.
        if (!next(p)) {
            p ^= 1;
            if (!next(p)) return;
        }
        out->Add(g.index[pos[p]], parity[p]);
        ++pos[p];
        // Alternate only while the other parity still has a field to give.
        if (next(p ^ 1)) p ^= 1;
    }
}

void StoreList(const BuiltList& built, uint32_t limit, RefListEntry* list, uint32_t* count) {
    // The count stays below kRefListLength, so at least one empty position follows the entries.
    // List modification needs such a spare place when it shifts entries up.
    const uint32_t n = std::min({built.n, limit, kRefListLength - 1});
    std::copy(built.entry, built.entry + n, list);
    std::fill(list + n, list + kRefListLength, kEmptyRefEntry);
    *count = n;
}

// A frame with one short-term and one long-term field enters neither group. P slices take
// short-term frames by falling picture number; B slices split them around the current PicOrderCnt.
// With current 8 and counts 2, 4, 10, 12, list 0 starts 4 2 10 12 and list 1 starts 10 12 4 2,
// before the long-term frames.
void FrameLists(const RefPicFrame* frames, uint32_t count, const RefCurrentPicture& cur, bool b_slice,
                const RefListPolicy& policy, BuiltList* l0, BuiltList* l1) {
    FrameGroup short_term, long_term;
    for (uint32_t k = 0; k < count; ++k) {
        const RefPicFrame& f = frames[k];
        // A frame picture refers to frames and pairs whose two fields are references.
        if (!IsCandidate(f, cur, policy) || f.reference != kRefBothBits) continue;
        if (!f.long_term) short_term.Add(k);
        else if (f.long_term == kRefBothBits) long_term.Add(k);
    }
    long_term.Sort(frames, LongTermPicNumAsc);
    if (!b_slice) {
        short_term.Sort(frames, [](const RefPicFrame& a, const RefPicFrame& b) { return a.PicNum[0] > b.PicNum[0]; });
        l0->AddFrames(short_term);
        l0->AddFrames(long_term);
        return;
    }
    FrameGroup before, after;
    for (uint32_t k = 0; k < short_term.n; ++k) {
        const int32_t poc = frames[short_term.index[k]].PicOrderCnt;
        if (poc < cur.PicOrderCnt) before.Add(short_term.index[k]);
        else if (poc > cur.PicOrderCnt || policy.equal_poc_follows) after.Add(short_term.index[k]);
    }
    before.Sort(frames, PocDesc);
    after.Sort(frames, PocAsc);
    l0->AddFrames(before);
    l0->AddFrames(after);
    l0->AddFrames(long_term);
    l1->AddFrames(after);
    l1->AddFrames(before);
    l1->AddFrames(long_term);
}

// Whole frames are sorted first and split into fields afterwards by AlternateFields, in one run
// for short-term and one for long-term fields. Each run starts again with the current parity.
void FieldLists(const RefPicFrame* frames, uint32_t count, const RefCurrentPicture& cur, bool b_slice,
                const RefListPolicy& policy, BuiltList* l0, BuiltList* l1) {
    const uint8_t same = uint8_t(cur.structure);
    FrameGroup short_term, long_term;
    for (uint32_t k = 0; k < count; ++k) {
        const RefPicFrame& f = frames[k];
        if (!IsCandidate(f, cur, policy)) continue;
        // A frame with one field of each kind stands in both groups.
        if (ShortTermBits(f)) short_term.Add(k);
        if (LongTermBits(f)) long_term.Add(k);
    }
    long_term.Sort(frames, LongTermFrameIdxAsc);
    if (!b_slice) {
        // The first field of the current frame is among the short-term frames.
        short_term.Sort(frames, FrameNumWrapDesc);
        AlternateFields(frames, short_term, same, false, l0);
        AlternateFields(frames, long_term, same, true, l0);
        return;
    }
    FrameGroup before, after;
    for (uint32_t k = 0; k < short_term.n; ++k) {
        // An equal count goes to the earlier group here, whatever equal_poc_follows says.
        if (frames[short_term.index[k]].PicOrderCnt <= cur.PicOrderCnt) before.Add(short_term.index[k]);
        else after.Add(short_term.index[k]);
    }
    before.Sort(frames, PocDesc);
    after.Sort(frames, PocAsc);
    // Both halves are joined before alternating, so a parity missing from the nearer half is
    // supplied from the farther one; alternating each half separately would give a different
    // order. The joined groups fit because before and after share no frame.
    FrameGroup f0 = before, f1 = after;
    for (uint32_t k = 0; k < after.n; ++k) f0.Add(after.index[k]);
    for (uint32_t k = 0; k < before.n; ++k) f1.Add(before.index[k]);
    AlternateFields(frames, f0, same, false, l0);
    AlternateFields(frames, f1, same, false, l1);
    AlternateFields(frames, long_term, same, true, l0);
    AlternateFields(frames, long_term, same, true, l1);
}

// A list of one entry has nothing to exchange. kSameFirstEntry compares only the frame index, so
// two fields of one frame count as alike, while the other rule needs equal lengths and equal
// entries.
bool SwapListOne(const BuiltList& l0, const BuiltList& l1, BListSwapRule rule) {
    if (l1.n < 2) return false;
    if (rule == BListSwapRule::kSameFirstEntry) return l0.n > 0 && l0.entry[0].frame == l1.entry[0].frame;
    return l0.n == l1.n && std::equal(l0.entry, l0.entry + l0.n, l1.entry);
}

// The structure doubles as the array index, in the order DerivePicNums fills: frame, top field,
// bottom field. The entry must name a frame of the view, so callers rule out the marker entries
// first.
int32_t EntryPicNum(RefPicView view, RefListEntry e) { return view.frames[e.frame].PicNum[e.structure]; }
int32_t EntryLongTermPicNum(RefPicView view, RefListEntry e) {
    return view.frames[e.frame].LongTermPicNum[e.structure];
}
bool IsFrameEntry(RefListEntry e) { return e.frame != kNoRefFrame && e.frame != kInterViewRef; }

// The short-term (long-term) reference of the view with this picture number: in a frame
// picture a frame whose fields are both such references, in a field picture a field
// (of a frame, the top field first). kEmptyRefEntry when there is none.
RefListEntry FindInView(RefPicView view, const RefCurrentPicture& cur, bool long_term, int32_t num) {
    // If two frames carry the same number, the first in view order is taken.
    for (uint32_t k = 0; k < FramesOf(view); ++k) {
        const RefPicFrame& f = view.frames[k];
        const uint8_t bits = long_term ? LongTermBits(f) : ShortTermBits(f);
        const int32_t* nums = long_term ? f.LongTermPicNum : f.PicNum;
        if (cur.structure == kRefFrame) {
            if (bits == kRefBothBits && f.reference == kRefBothBits && nums[0] == num)
                return {uint16_t(k), kRefFrame, 0};
            continue;
        }
        for (uint8_t s : {kRefTopField, kRefBottomField})
            if ((bits & s) && nums[s] == num) return {uint16_t(k), s, 0};
    }
    return kEmptyRefEntry;
}

// The same among list positions [from, to).
RefListEntry FindInList(RefPicView view, const RefListEntry* list, uint32_t from, uint32_t to, bool long_term,
                        int32_t num) {
    for (uint32_t c = from; c < to; ++c) {
        const RefListEntry e = list[c];
        // Marker entries are passed over before anything else is read, because their frame values
        // are not indices into the view.
        if (!IsFrameEntry(e) || IsLongTermEntry(view, e) != long_term) continue;
        if ((long_term ? EntryLongTermPicNum(view, e) : EntryPicNum(view, e)) == num) return e;
    }
    return kEmptyRefEntry;
}

// Positions ref_idx .. n - 1 move up by one (position n receives n - 1), pic goes to
// ref_idx; then positions ref_idx + 1 .. n keep only the entries that drop(e) spares.
// Positions after the kept ones keep what they held (only the first n count).
template <typename Drop>
void InsertAndCompact(RefListEntry* list, uint32_t* ref_idx, uint32_t n, RefListEntry pic, Drop drop) {
    // Shifting from the top copies an entry before its place is overwritten, and it also fills
    // position n, one past the active entries. With A B C, n 3, ref_idx 0 and C inserted, the
    // shift gives C A B C and compaction leaves C A B active. If nothing is dropped, the entry
    // pushed to position n falls out of the active list.
    for (uint32_t c = n; c > *ref_idx; --c) list[c] = list[c - 1];
    list[*ref_idx] = pic;
    uint32_t kept = ++*ref_idx;
    for (uint32_t c = *ref_idx; c <= n; ++c)
        if (list[c].frame != kNoRefFrame && !drop(list[c])) list[kept++] = list[c];
}

}  // namespace

bool IsLongTermEntry(RefPicView view, RefListEntry e) {
    if (!IsFrameEntry(e)) return false;
    const RefPicFrame& f = view.frames[e.frame];
    // A frame with a single long-term field is not long-term as a frame entry, yet that field is
    // as a field entry.
    return e.structure == kRefFrame ? f.long_term == kRefBothBits : (f.long_term & e.structure) != 0;
}

void DerivePicNums(RefPicView view, const RefCurrentPicture& cur) {
    const uint32_t top_same = cur.structure == kRefTopField ? 1 : 0;
    const uint32_t bottom_same = cur.structure == kRefBottomField ? 1 : 0;
    for (uint32_t k = 0; k < FramesOf(view); ++k) {
        RefPicFrame& f = view.frames[k];
        if (!f.reference) continue;
        // A frame_num above the current one dates from before the last wrap. With MaxFrameNum 16
        // and current 2, frame_num 14 becomes -2; for a current top field, its PicNum is then -3
        // for the top field and -4 for the bottom.
        f.FrameNumWrap = f.frame_num > cur.frame_num ? int32_t(f.frame_num - cur.MaxFrameNum) : int32_t(f.frame_num);
        // The doubling is done unsigned, where overflow is defined, and the casts bring the sign
        // back.
        const uint32_t wrap = uint32_t(f.FrameNumWrap), idx = f.LongTermFrameIdx;
        f.PicNum[0] = f.FrameNumWrap;
        f.PicNum[1] = int32_t(2 * wrap + top_same);
        f.PicNum[2] = int32_t(2 * wrap + bottom_same);
        f.LongTermPicNum[0] = int32_t(idx);
        f.LongTermPicNum[1] = int32_t(2 * idx + top_same);
        f.LongTermPicNum[2] = int32_t(2 * idx + bottom_same);
    }
}

void InitRefPicLists(RefPicView view, const RefCurrentPicture& cur, bool b_slice, const RefListPolicy& policy,
                     RefPicLists* lists) {
    DerivePicNums(view, cur);
    BuiltList l0, l1;
    const uint32_t count = FramesOf(view);
    if (cur.structure == kRefFrame)
        FrameLists(view.frames, count, cur, b_slice, policy, &l0, &l1);
    else
        FieldLists(view.frames, count, cur, b_slice, policy, &l0, &l1);
    // The lists are compared and swapped before the limit cuts them, so an entry beyond the limit
    // can still make them differ.
    const bool swap = b_slice && SwapListOne(l0, l1, policy.swap_rule);
    if (swap) std::swap(l1.entry[0], l1.entry[1]);
    const uint32_t limit = cur.structure == kRefFrame ? policy.frame_list_limit : policy.field_list_limit;
    StoreList(l0, limit, lists->entry[0], &lists->count[0]);
    StoreList(l1, limit, lists->entry[1], &lists->count[1]);
}

int32_t ModifyRefPicList(RefPicView view, const RefCurrentPicture& cur, const RefListPolicy& policy,
                         RefListEntry* list, uint32_t num_ref_idx_active, const uint32_t* idc, const uint32_t* value,
                         bool second_view) {
    const uint32_t n = num_ref_idx_active;
    // The bound matters because an insertion writes position n as well as the active entries.
    if (n < 1 || n > kMaxActiveRefs) return -1;
    DerivePicNums(view, cur);
    const bool field = cur.structure != kRefFrame;
    const int64_t curr_pic_num = field ? 2 * int64_t(cur.frame_num) + 1 : int64_t(cur.frame_num);
    const int64_t max_pic_num = int64_t(cur.MaxFrameNum) * (field ? 2 : 1);
    int64_t pred = curr_pic_num;
    uint32_t ref_idx = 0;
    // Without a closing 3, up to kMaxActiveRefs operations are read, so idc and value must hold
    // that many. A failure partway leaves the list as the earlier operations made it.
    for (uint32_t i = 0; i < kMaxActiveRefs && idc[i] != 3; ++i) {
        if (idc[i] > 5) return -1;
        // ref_idx may equal n: that insertion lands in the spare position n and leaves the active
        // entries alone. One more would write beyond it.
        if (ref_idx > n) break;
        if (idc[i] == 0 || idc[i] == 1) {
            // In a frame picture with frame_num 2 and MaxFrameNum 16, operation 0 with value 4
            // gives 2 - 5 = -3, which wraps to 13. As 13 is above 2, num becomes -3, the PicNum of
            // the frame whose frame_num is 13.
            const int64_t d = int64_t(value[i]) + 1;
            int64_t no_wrap = idc[i] == 0 ? pred - d : pred + d;
            if (idc[i] == 0 && no_wrap < 0) no_wrap += max_pic_num;
            if (idc[i] == 1 && no_wrap >= max_pic_num) no_wrap -= max_pic_num;
            // The prediction keeps the wrapped value rather than num, and it moves on even when no
            // picture is found, so later differences still count from the right number.
            pred = no_wrap;
            const int64_t num = no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap;
            RefListEntry pic = kEmptyRefEntry;
            // Only one wrap is corrected above, so a large value can leave num outside 32 bits,
            // and narrowing it unchecked could match an unrelated picture.
            if (num >= INT32_MIN && num <= INT32_MAX)
                pic = policy.short_term_from_list ? FindInList(view, list, 0, n, false, int32_t(num))
                                                  : FindInView(view, cur, false, int32_t(num));
            if (pic.frame == kNoRefFrame) {
                if (policy.missing_picture_fails) return -1;
                continue;
            }
            // Long-term and inter-view entries are spared: a long-term picture is numbered
            // separately and may have the same number as the inserted one.
            InsertAndCompact(list, &ref_idx, n, pic, [&](RefListEntry e) {
                return IsFrameEntry(e) && !IsLongTermEntry(view, e) && EntryPicNum(view, e) == num;
            });
        } else if (idc[i] == 2) {
            if (ref_idx >= n && policy.long_term_when_full_fails) return -1;
            const int32_t num = int32_t(value[i]);
            // A search of the list starts at ref_idx here, so entries already placed are not
            // considered, unlike the short-term search over the whole active range.
            const RefListEntry pic = policy.long_term_from_list ? FindInList(view, list, ref_idx, n, true, num)
                                                                : FindInView(view, cur, true, num);
            if (pic.frame == kNoRefFrame) {
                if (policy.missing_picture_fails) return -1;
                continue;
            }
            if (policy.long_term_into_gap_fails)
                for (uint32_t c = ref_idx; c < n; ++c)
                    if (list[c].frame == kNoRefFrame) return -1;
            InsertAndCompact(list, &ref_idx, n, pic, [&](RefListEntry e) {
                return IsLongTermEntry(view, e) && EntryLongTermPicNum(view, e) == num;
            });
        } else if (second_view) {
            // Operations 4 and 5 name the base view's picture of the same access unit.
            const RefListEntry pic = {kInterViewRef, uint8_t(cur.structure), 0};
            // Dropping the other inter-view entries after ref_idx moves the picture forward
            // instead of repeating it.
            InsertAndCompact(list, &ref_idx, n, pic, [](RefListEntry e) { return e.frame == kInterViewRef; });
        }
    }
    return 0;
}
