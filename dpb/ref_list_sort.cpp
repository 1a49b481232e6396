/*
 * Orders reference candidates by picture number, long-term index or POC, and interleaves fields of
 * the two parities. The comparisons are strict, as the standard sorts require, so equal keys
 * compare false both ways. AlternateFields keeps the entry order it is given, so sorting has to
 * come first, and it leaves the choice of fields to a test such as IsShortTermField.
 */
#include "dpb/ref_list_sort.h"

bool SortByPicNumDesc(const PictureRecord* a, const PictureRecord* b) {
    return a->PicNum > b->PicNum;
}
bool SortByLongTermPicNumAsc(const PictureRecord* a, const PictureRecord* b) {
    return a->LongTermPicNum < b->LongTermPicNum;
}
bool SortByFrameNumWrapDesc(const DpbEntry* a, const DpbEntry* b) {
    return a->FrameNumWrap > b->FrameNumWrap;
}
bool SortByLongTermIdxAsc(const DpbEntry* a, const DpbEntry* b) {
    return a->LongTermFrameIdx < b->LongTermFrameIdx;
}
bool SortByPocAsc(const PictureRecord* a, const PictureRecord* b) { return a->poc < b->poc; }
bool SortByPocDesc(const PictureRecord* a, const PictureRecord* b) { return a->poc > b->poc; }
bool SortByEntryPocAsc(const DpbEntry* a, const DpbEntry* b) { return a->poc < b->poc; }
bool SortByEntryPocDesc(const DpbEntry* a, const DpbEntry* b) { return a->poc > b->poc; }

bool IsShortTermField(const PictureRecord* field, uint32_t parity_bit) {
    return (field->entry->ref_mask & parity_bit) && !field->is_long_term;
}
bool IsLongTermField(const PictureRecord* field, uint32_t parity_bit) {
    return (field->entry->ref_mask & parity_bit) && field->is_long_term;
}

namespace {

PictureRecord* FieldOf(DpbEntry* e, uint32_t parity_bit) {
    return parity_bit == kTopFieldBit ? e->top_field : e->bottom_field;
}

}  // namespace

// For frames A (both fields), B (top only), C (both), starting with top: A top, A bottom, B top, C
// bottom, C top.
void AlternateFields(DpbEntry* const* frames, uint32_t n, uint32_t first_parity,
                     bool (*qualifies)(const PictureRecord*, uint32_t), PictureRecord** out,
                     uint32_t* count, uint32_t capacity) {
    const uint32_t parity[2] = {first_parity, kBothFields ^ first_parity};
    uint32_t pos[2] = {0, 0};
    // Next qualifying field of one parity at or after pos[p], or null.
    auto next = [&](int p) -> PictureRecord* {
        // Stops on the field found without stepping past it, so peeking at the other parity
        // consumes nothing.
        for (; pos[p] < n; ++pos[p]) {
            PictureRecord* f = FieldOf(frames[pos[p]], parity[p]);
            if (f && qualifies(f, parity[p])) return f;
        }
        return nullptr;
    };
    int p = 0;
    for (;;) {
        PictureRecord* f = next(p);
        if (!f) {
            p ^= 1;
            f = next(p);
            if (!f) return;
        }
        if (*count < capacity) out[(*count)++] = f;
        ++pos[p];
        // Alternate only while the other parity still has a field to give.
        if (next(p ^ 1)) p ^= 1;
    }
}
