// The slice header as the accelerated decoders read it: the shared reader with their
// refusals, and the parts of it the accelerator's buffers take.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "dxva/frame_manager.h"
#include "dxva/slice_header_record.h"
#include "h264/parameter_sets.h"
#include "h264/slice_header.h"

// Result of a modification_of_pic_nums_idc the decoder does not take, and of a list
// modification that cannot be applied.
constexpr int32_t kHdrModification = 5;
// Result of a memory_management_control_operation above 6.
constexpr int32_t kHdrMarking = 6;

// The accelerated decoders' refusals: a frame slice with more than 16 active
// references (an MBAFF field list would hold more than 32), a field slice with more
// than 32, a list of operations longer than the record holds and a weight denominator
// above 7 refuse the slice (-1); an unknown modification idc gives 5 (the two-view
// operations 4 and 5 only in the slice-parallel decoder), an unknown marking operation 6.
SliceHeaderPolicy AccelSliceHeaderPolicy(bool picture_parallel);

// The marking syntax of a picture's first slice, as the frame manager's marking takes it.
PictureMarking MarkingOf(const SliceHeaderSyntax& h, uint32_t idr, uint32_t nal_ref_idc);

// What the slice control and the host macroblock layer take of a parsed header.
void FillSliceHeaderRecord(const SliceHeaderSyntax& h, const PpsRecord& pps, AccelSliceHeaderRecord* r);

// Bits from the start of the NAL unit (a three-byte start code and the header byte) to
// the slice data: header_bits of RBSP (rounded up to a byte with CABAC), and with
// escaped_count the emulation-prevention bytes of the escaped unit before that point.
uint32_t SliceDataBitOffset(uint32_t header_bits, uint32_t entropy_coding_mode_flag, const uint8_t* escaped_unit,
                            uint32_t escaped_size, bool escaped_count);
