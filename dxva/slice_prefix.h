// The first syntax elements of a slice header, as far as the intake needs them to tell
// where a picture begins (the keys of the new-picture test) and whether the slice is a
// redundant one.
#pragma once

#include <cstdint>

#include "common/stream_reader.h"
#include "h264/parameter_sets.h"
#include "h264/slice_start.h"

struct SlicePrefix {
    SliceStartKeys keys;
    uint32_t structure;  // 0 frame, 1 top field, 2 bottom field
    uint32_t redundant_pic_cnt;
};

// Reads slice_header() up to redundant_pic_cnt from a reader placed behind the NAL
// header (and the two-view extension), with the decoder's parameter-set tables. 0, or 1
// when the slice's parameter sets are not usable or the header is cut.
int32_t ReadSlicePrefix(StreamReader* r, const PpsRecord* pps_table, const SpsRecord* sps_table, uint32_t idr,
                        uint32_t nal_ref_idc, SlicePrefix* out);

// The fields of the picture order count of a slice.
struct PocSliceFields;
void PocFieldsOf(const SliceStartKeys& k, PocSliceFields* out);
