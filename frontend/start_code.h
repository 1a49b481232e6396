// Start codes and the few peeks the front end takes into a collected unit. A unit here
// is what the assembly buffer holds: 00 00 01 (or 00 00 00 01), the header byte, then
// the payload with its emulation-prevention bytes still in place.
#pragma once

#include <cstdint>

#include "frontend/parameter_set_store.h"
#include "h264/slice_start.h"

// Finds the next 00 00 01 in data, including one split between the end of the tail
// (the assembly buffer and its fill) and the start of data. A start code counts only
// when its header byte lies inside data; one in the last three bytes is found by the
// carry-over at the next call, and the zero byte of a four-byte start code stays with
// the bytes before it. Answers 0 when found: *offset = bytes of data before the start
// code, *skip = index in data of the header byte, *type = its nal_unit_type; a start
// code split with the tail gives *offset 0 and takes its bytes off *tailFill. Answers 1
// when not found, with *offset = *skip = length.
int32_t FindNextStartCode(const uint8_t* data, int32_t length, int32_t* offset, int32_t* type,
                          int32_t* skip, const uint8_t* tail, int32_t* tailFill);

// Index of the first byte after the header: 5 for a unit that begins 00 00 00 01, 4 for
// 00 00 01, -1 otherwise or when the unit is too short to hold that header.
int32_t PayloadOffset(const uint8_t* unit, uint32_t length);

// Copies the unit's payload with its emulation-prevention bytes removed into out, at
// most max bytes; answers the number written (0 when the unit has no payload).
uint32_t CopyRbspPrefix(const uint8_t* unit, uint32_t length, uint8_t* out, uint32_t max);

// Reads the new-picture keys of a slice unit (type 1 or 5, as collected) with the
// parameter sets of the store.
void ReadSliceStartKeys(const uint8_t* unit, uint32_t length, const ParameterSetStore& store,
                        SliceStartKeys* keys);

// 1 when first_mb_in_slice is 0 (the first payload bit is 1), 0 otherwise or when the
// unit has no payload.
int32_t IsFirstSliceOfPicture(const uint8_t* unit, uint32_t length);

// slice_type of a slice unit, 0xFFFFFFFF when the unit ends before it.
uint32_t ReadSliceType(const uint8_t* unit, uint32_t length);
