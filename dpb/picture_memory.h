// Pixel and motion memory of a DpbEntry's records: the frame's padded planes and motion
// rows, and the field records' row tables into them.
#pragma once

#include <cstdint>

#include "dpb/picture_record.h"

// Makes every plane, map and motion table of entry->frame for a width x height luma
// frame (multiples of 16) and, when entry->top_field and entry->bottom_field exist, the
// field records' row tables into the frame's memory, their border planes and their own
// macroblock-kind maps. 0, or -1 when memory is exhausted (what was made stays attached
// for FreeEntryMemory).
// The chroma planes start at 128 (ChromaStart::kFilled), or stay unwritten until
// FillEntryChroma (ChromaStart::kAtFirstPicture).
enum class ChromaStart { kFilled,
                         kAtFirstPicture };
int32_t AllocEntryMemory(DpbEntry* entry, uint32_t width, uint32_t height,
                         ChromaStart chroma = ChromaStart::kFilled);

// Fills the chroma planes of the frame and the fields' chroma border planes with 128,
// once per entry (entry->chroma_filled).
void FillEntryChroma(DpbEntry* entry);

// Frees what AllocEntryMemory made (any part may be missing); the records stay.
void FreeEntryMemory(DpbEntry* entry);
