// Annex B units for front-end fixtures, on top of the parameter-set writer: SPS and
// PPS units with start codes, and slice units with the header fields that tell one
// picture from the next.
#pragma once

#include <cstdint>
#include <vector>

#include "support/param_set_writer.h"

// An SPS of 11x9 macroblocks, frames only, pic_order_cnt_type 2, 4-bit frame_num: the
// layout SliceUnit writes headers for.
SpsSyntax FixtureSps(uint32_t profile_idc = 77, uint32_t id = 0);
// 00 00 01 (00 00 00 01), the header byte (nal_ref_idc 3), the escaped RBSP.
std::vector<uint8_t> AnnexBSps(const SpsSyntax& s, uint8_t nal_unit_type = 7, bool four_byte_start = false);
std::vector<uint8_t> AnnexBPps(const PpsSyntax& p, bool four_byte_start = false);
std::vector<uint8_t> AnnexBPps(uint32_t pps_id, uint32_t sps_id, bool four_byte_start = false);
// A slice of a picture of FixtureSps: first_mb_in_slice, slice_type, pps id, frame_num,
// idr_pic_id (IDR units), then two payload bytes.
std::vector<uint8_t> SliceUnit(uint8_t header, uint32_t first_mb, uint32_t slice_type, uint32_t pps_id,
                               uint32_t frame_num, uint32_t idr_pic_id = 0, bool four_byte_start = false);
