// The published records of one picture from the software decoder's parse, filled as
// the accelerated decoders fill them: picture parameters, matrices, slice control (long
// and short) and the host-callback picture description. The caller gives the surface
// of every frame and the slices' places in the bitstream buffer.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "accel_kit/sequence_buffers.h"
#include "platform/dxva_h264.h"
#include "platform/vdpau_h264.h"
#include "support/accel/filler/software_parse.h"

// Where the picture's slices lie in the bitstream buffer, and their slice-data offsets.
struct PlacedSlice {
    uint32_t location = 0;
    uint32_t bytes = 0;       // as recorded in slice control
    uint32_t bit_offset = 0;  // BitOffsetToSliceData
};

struct PictureSurfaces {
    uint32_t target = 0;
    std::map<int32_t, uint32_t> of_frame;  // frame -> surface
};

struct PictureFillSettings {
    MatrixOrder order = MatrixOrder::kZigZag;
    bool amd = false;
    uint32_t private_guid = 1;
    uint32_t feedback = 0;  // StatusReportFeedbackNumber
};

void FillPictureBuffers(const ParsedPicture& p, const PictureSurfaces& s, const PictureFillSettings& f,
                        DXVA_PicParams_H264* pp, DXVA_Qmatrix_H264* qm);
DXVA_Slice_H264_Long FillLongSlice(const ParsedPicture& p, uint32_t i, const PlacedSlice& placed,
                                   const PictureSurfaces& s, uint32_t private_guid);
// handles: the host's surface handle by surface index.
void FillHostPicture(const ParsedPicture& p, const PictureSurfaces& s, const DXVA_Qmatrix_H264& qm,
                     const std::vector<uint32_t>& handles, VdpPictureInfoH264* out);

// The bit offset of slice_data() after the header byte: the RBSP bits of the header
// (rounded up to a byte for CABAC), counted in the escaped unit when escaped is set.
// unit: the escaped bytes after the header byte.
uint32_t SliceDataBitOffset(const ParsedSlice& s, bool cabac, const uint8_t* unit, uint32_t size, bool escaped);
