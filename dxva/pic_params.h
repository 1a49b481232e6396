// The picture parameters (DXVA_PicParams_H264) of one picture, from the decoder's own
// parsing results: the active parameter sets, the picture, its reference collection and,
// for two-view output, the inter-view references of the picture's first context.
#pragma once

#include <cstdint>

#include "h264/parameter_sets.h"
#include "platform/dxva_h264.h"
#include "platform/hresult.h"

struct SurfaceRecord;

// At most this many references are described (the entries of RefFrameList).
constexpr uint32_t kMaxCollectedRefs = 16;

struct PicParamsInput {
    const SpsRecord* sps = nullptr;
    const PpsRecord* pps = nullptr;
    uint32_t width_mbs = 0;
    uint32_t frame_height_mbs = 0;
    uint32_t current_surface = 0;
    uint32_t structure = 0;       // 0 frame, 1 top field, 2 bottom field
    int32_t current_poc[2] = {};  // TopFieldOrderCnt, BottomFieldOrderCnt
    uint32_t mbaff = 0;
    uint32_t reference = 0;   // nal_ref_idc of the picture not 0
    uint32_t intra_only = 0;  // only I slices seen
    uint32_t idr = 0;
    uint32_t status_number = 0;  // StatusReportFeedbackNumber
    SurfaceRecord* const* refs = nullptr;
    uint32_t ref_count = 0;             // at most kMaxCollectedRefs
    uint32_t config_bitstream_raw = 0;  // 0 host macroblocks, 1 long, 2 short slice control
    uint32_t amd_adapter = 0;
    uint32_t mvc_output = 0;
    uint32_t frame_num = 0;
    uint32_t first_or_intra_decoding = 0;  // the stream's first picture, or intra-only decoding
    // Two-view output.
    const MvcViewInfo* mvc = nullptr;
    uint32_t view = 0;
    uint32_t inter_view = 0;
    uint32_t anchor = 0;
    uint32_t slice0_type = 2;            // slice_type mod 5 of the picture's slice 0
    SurfaceRecord* const* list[2] = {};  // the first context's lists 0 and 1
    uint32_t list_length[2] = {};
    uint32_t num_ref_idx_active[2] = {};  // of the first context
};

// Fills the 1040 bytes at out; E_FAIL (nothing written) when out is null.
HRESULT FillPicParams(const PicParamsInput& in, DXVA_PicParams_H264* out);

// The entry of a reference in RefFrameList and the picture-entry rules shared with the
// host-callback description: long term when a long-term bit is set.
bool IsLongTermRecord(const SurfaceRecord& r);
