// Reference picture lists over a RefPicView: picture numbers, the initial P and B lists
// of frames and fields (long-term pictures after the short-term ones, field parities
// alternating), list modification (short-term, long-term and inter-view operations) and
// the repetition that brings a short list to its active length. The decoders differ in a
// few choices; RefListPolicy names each.
#pragma once

#include <cstdint>

#include "h264/ref_pic_view.h"

// When the two initial lists of a B slice come out alike, list 1's first two entries
// change places: kIdenticalLists when the whole lists are the same, kSameFirstEntry
// when only their first entries are.
enum class BListSwapRule : uint8_t { kIdenticalLists,
                                     kSameFirstEntry };

struct RefListPolicy {
    // Entries an initial list keeps: of a frame picture, of a field picture.
    uint32_t frame_list_limit = kMaxActiveRefs;
    uint32_t field_list_limit = kMaxActiveRefs;
    // B frames: a short-term frame with the current PicOrderCnt joins the frames after
    // the current one (true) or no list (false).
    bool equal_poc_follows = false;
    BListSwapRule swap_rule = BListSwapRule::kIdenticalLists;
    // Only frames whose DOC is below the current picture's are candidates.
    bool decoded_before_only = true;
    // Modification: an operation that names no reference picture fails the list (true)
    // or is passed over (false).
    bool missing_picture_fails = false;
    // Modification: a long-term operation when the list is already full fails it.
    bool long_term_when_full_fails = false;
    // Modification: a long-term operation that shifts an empty position (the list was
    // empty) fails the list; otherwise empty positions are dropped.
    bool long_term_into_gap_fails = false;
    // Modification: operations 0 and 1 (2) look for the picture among the active
    // entries of the list rather than among the view's frames.
    bool short_term_from_list = false;
    bool long_term_from_list = false;
};

// The two lists of a slice: RefPicList0 and RefPicList1.
struct RefPicLists {
    RefListEntry entry[2][kRefListLength];
    uint32_t count[2];
};

// FrameNumWrap, PicNum and LongTermPicNum of every frame of the view for the current
// picture: a field of the current parity numbers 2 x n + 1, one of the other parity 2 x n.
void DerivePicNums(RefPicView view, const RefCurrentPicture& current);

// The initial lists (derives the picture numbers first). b_slice: two lists, else one
// (list 1 is left empty). Positions after each list's entries are emptied.
void InitRefPicLists(RefPicView view, const RefCurrentPicture& current, bool b_slice,
                     const RefListPolicy& policy, RefPicLists* lists);

// One list's ref_pic_list_modification() operations, idc[i] with value[i], at most 32,
// up to idc 3. list holds kRefListLength positions whose first num_ref_idx_active are
// the list. second_view: operations 4 and 5 insert the inter-view entry (kInterViewRef),
// else they are passed over. 0, or -1 when the list cannot be used.
int32_t ModifyRefPicList(RefPicView view, const RefCurrentPicture& current,
                         const RefListPolicy& policy, RefListEntry* list,
                         uint32_t num_ref_idx_active, const uint32_t* idc,
                         const uint32_t* value, bool second_view);

// Empty positions 1 .. n - 1 take the entry before them: a list shorter than its active
// length repeats its last entry. For lists of view entries and for a decoder's lists of
// picture pointers (null empty) alike.
inline bool IsEmptyRefEntry(RefListEntry e) { return e.frame == kNoRefFrame; }
template <typename T>
bool IsEmptyRefEntry(const T* p) {
    return p == nullptr;
}
template <typename Entry>
void RepeatLastRefEntry(Entry* list, uint32_t n) {
    for (uint32_t p = 1; p < n; ++p)
        if (IsEmptyRefEntry(list[p])) list[p] = list[p - 1];
}

// A list entry as a long-term reference (by its structure's mark), and its numbers.
bool IsLongTermEntry(RefPicView view, RefListEntry e);
