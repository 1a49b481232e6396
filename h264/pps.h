// Picture parameter sets (NAL unit type 8).
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"

// Decodes pic_parameter_set_rbsp() from an initialised reader into a zeroed record.
// sps_table (kMaxSpsCount entries, may be null) bounds a type-6 slice-group map by the
// size of the SPS the PPS names, whatever that entry holds. With mvc_mode set the SPS id
// is stored as 0. 0, or -1 when refused; a refused record may hold a slice_group_id array
// (DeletePpsRecord frees it).
int DecodePPS(StreamReader* r, PpsRecord* pps, const SpsRecord* sps_table, uint32_t mvc_mode);

// The same from a NAL unit without emulation-prevention bytes (header byte first,
// payload_length counting it); trailing zero bytes are cut off.
int DecodePpsUnit(const uint8_t* unit, uint32_t payload_length, PpsRecord* pps,
                  const SpsRecord* sps_table, uint32_t mvc_mode);
