// What a test accelerator reads of the slices it is sent before decoding anything: the
// first fields of each slice header, parsed with the parameter-set values the picture
// parameters carry, against the slice control and the picture parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dxva_h264.h"

// One comparison: ok, or what differs; answers ok.
using SliceStartCheck = std::function<bool(bool ok, const std::string& what)>;

// Checks every slice of a bitstream picture. control holds count records of the long
// form (long true) or the short form; their locations have been checked to lie inside
// the bitstream.
// IntraPicFlag is compared unless intra_flag_sent is false.
void CheckSliceStarts(const DXVA_PicParams_H264& pp, const uint8_t* control, uint32_t count, bool long_form,
                      const uint8_t* bitstream, const SliceStartCheck& expect, bool intra_flag_sent = true);

// The slice NAL units of a host-callback bitstream, which carries them back to back: each
// from its start code to the next start code (or the end), as short slice-control
// records.
std::vector<DXVA_Slice_H264_Short> SplitSliceUnits(const uint8_t* bitstream, uint32_t bytes);
