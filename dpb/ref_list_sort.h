// Sort orders and the field-list alternation of reference list initialisation.
#pragma once

#include <cstdint>

#include "dpb/picture_record.h"

// Comparisons for std::stable_sort (equal keys keep their index order).
bool SortByPicNumDesc(const PictureRecord* a, const PictureRecord* b);
bool SortByLongTermPicNumAsc(const PictureRecord* a, const PictureRecord* b);
bool SortByFrameNumWrapDesc(const DpbEntry* a, const DpbEntry* b);
bool SortByLongTermIdxAsc(const DpbEntry* a, const DpbEntry* b);
bool SortByPocAsc(const PictureRecord* a, const PictureRecord* b);
bool SortByPocDesc(const PictureRecord* a, const PictureRecord* b);
bool SortByEntryPocAsc(const DpbEntry* a, const DpbEntry* b);
bool SortByEntryPocDesc(const DpbEntry* a, const DpbEntry* b);

// A field of its entry as a short-term (long-term) reference: the entry's ref_mask has
// the field's bit and the field is not (is) long-term.
bool IsShortTermField(const PictureRecord* field, uint32_t parity_bit);
bool IsLongTermField(const PictureRecord* field, uint32_t parity_bit);

// Clause 8.2.4.2.5: the fields of frames[0..n) taken alternately by parity, starting
// with first_parity (kTopFieldBit or kBottomFieldBit), each parity walking the frames in
// order to its next qualifying field; when one parity runs out the rest of the other
// follow. Appended at out[*count] while *count < capacity.
void AlternateFields(DpbEntry* const* frames, uint32_t n, uint32_t first_parity,
                     bool (*qualifies)(const PictureRecord*, uint32_t), PictureRecord** out,
                     uint32_t* count, uint32_t capacity);
