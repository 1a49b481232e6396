// The slice control of a bitstream picture: one short record (where the slice lies in
// the bitstream buffer) or one long record (also the slice header as parsed) per slice.
#pragma once

#include <cstdint>

#include "dxva/slice_header_record.h"
#include "dxva/slice_queue.h"
#include "platform/dxva_h264.h"

// The accelerator's slice-control bytes of a picture of n slices.
inline uint64_t SliceControlBytes(uint32_t config_bitstream_raw, uint64_t slices) {
    return slices * (config_bitstream_raw == 2 ? sizeof(DXVA_Slice_H264_Short) : sizeof(DXVA_Slice_H264_Long));
}

void FillSliceControlShort(const BitstreamSlice& slice, DXVA_Slice_H264_Short* out);

// References go by surface index with the private GUID, otherwise by their position in
// RefFrameList (positions: one byte per surface index). For macroblocks parsed on the
// host (host_macroblocks) the record says no more than the macroblocks need: no place
// in a bitstream, references by position, the slice type mod 5, first_mb_in_slice as a
// macroblock address (doubled in an MBAFF frame), nothing of the header's QP, direct
// or CABAC fields.
void FillSliceControlLong(const AccelSliceHeaderRecord& record, const BitstreamSlice& slice, uint32_t slice_id,
                          const uint8_t* positions, uint32_t private_guid, DXVA_Slice_H264_Long* out,
                          bool host_macroblocks = false, bool mbaff = false);

// Long slice control of DXVA2: a slice whose start would read as an escaped sequence
// (00 00 | 03, or 00 | 00 03) loses the 03; its size shrinks by one byte and its slice
// data lies 8 bits further.
void ClearSliceStartEscape(BitstreamPictureSet* set);
