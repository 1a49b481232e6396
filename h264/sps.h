// Sequence parameter sets (NAL unit types 7 and 15).
#pragma once

#include <cstdint>

#include "h264/parameter_sets.h"
#include "common/stream_reader.h"

// Decodes seq_parameter_set_data() (and, for profiles 118 and 128, the start of the
// two-view extension of a subset SPS) from an initialised reader into a zeroed record.
// mvc->mvc_mode is read; the view words of mvc are written (mvc may be null: one view).
// 0, or -1 when the set is refused; the record is valid only after 0.
int DecodeSPS(StreamReader* r, SpsRecord* sps, MvcViewInfo* mvc);

// The same from a NAL unit without emulation-prevention bytes: unit points at its header
// byte, payload_length counts the header byte. The RBSP is the rest with trailing zero
// bytes cut off.
int DecodeSpsUnit(const uint8_t* unit, uint32_t payload_length, SpsRecord* sps, MvcViewInfo* mvc);
