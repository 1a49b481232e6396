// A test-side filler that drives a test accelerator the way an accelerated decoder
// would, from the software decoder's parse of a stream: its own surface for each frame,
// the picture parameters with the reference frames, order counts, frame numbers and
// marks, the matrices, the slice control with each slice's lists and bit offset, and
// the bitstream, through the calls of each interface in their order. What the
// accelerator's surfaces hold is read back in output order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dxva_h264.h"
#include "support/accel/filler/software_parse.h"

enum class KitKind { kDxva2,
                     kDxva1,
                     kHost };

struct FillerConfig {
    KitKind kind = KitKind::kDxva2;
    // DXVA kinds: 1 bitstream with long slice control, 2 with short slice control.
    uint32_t bitstream_raw = 1;
    // Long slice control names references by surface index (1) or RefFrameList
    // position (0), and counts the bit offset in the escaped unit (1) or the RBSP (0).
    uint32_t private_guid = 1;
    // AMD's adapters: matrices in raster order, the vendor bytes of the picture
    // parameters.
    bool amd = false;
    uint32_t surface_count = 32;
    // Changes a picture's buffers before they are sent (the picture's number counts
    // the pictures sent, from 0): tests of the checks send wrong ones. The long slice
    // records also give the short form its places.
    std::function<void(uint32_t picture, DXVA_PicParams_H264* pp, std::vector<DXVA_Slice_H264_Long>* slices)>
        tamper;
};

struct FilledStream {
    // MD5 of the cropped planes of each output frame, read from its surface.
    std::vector<std::string> frame_md5;
    uint32_t checks = 0, protocol = 0, content = 0, unknown = 0;
    std::string report;  // the accelerators' failure lines
    std::string error;   // what the filler itself could not do
    uint32_t failed() const { return protocol + content; }
};

FilledStream FillThroughKit(const std::vector<uint8_t>& stream, const ParsedStream& parsed,
                            const FillerConfig& config);

// The configuration's name in test names: "dxva2", "dxva2_short", "dxva1", "dxva1_short",
// "host", with "_amd" and "_rawguid" (private GUID 0) when they apply.
std::string FillerConfigName(const FillerConfig& config);
