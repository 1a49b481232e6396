// The DXVA2 macroblock-control, motion-vector and residual buffers of a picture whose
// macroblocks were parsed on the host: one DXVA_MBctrl_H264 per macroblock in address
// order, the vectors macroblock after macroblock, and the host residuals in four
// regions (inter luma, inter chroma, intra luma, intra chroma). A macroblock no slice
// decoded gets a residual-free record of its own: an inter copy of list 0's first
// picture when its slice has a list 0, else intra DC without neighbours.
#pragma once

#include <cstdint>

#include "dxva_mb/host_mb_picture.h"
#include "platform/dxva_h264.h"

// The residual regions of the buffer, in their order.
enum : uint32_t { kRegionInterLuma = 0,
                  kRegionInterChroma = 1,
                  kRegionIntraLuma = 2,
                  kRegionIntraChroma = 3 };

// Bytes per macroblock of each buffer: the residual's share, and the most vectors.
constexpr uint32_t kMbControlBytes = sizeof(DXVA_MBctrl_H264);
constexpr uint32_t kMbResidualBytes = 768;
constexpr uint32_t kMbMostVectorBytes = 32 * sizeof(DXVA_MVvalue);

// What a picture's macroblocks take of the buffers.
struct Dxva2MbLayout {
    uint32_t mb_count = 0;
    uint32_t inter_count = 0;  // P: inter macroblocks, skipped and substituted ones included
    uint32_t decoded = 0;      // macroblocks a slice decoded
    uint32_t vectors = 0;
    uint32_t control_bytes = 0;   // mb_count x 32
    uint32_t vector_bytes = 0;    // vectors x 4
    uint32_t residual_bytes = 0;  // mb_count x 768
    uint32_t region_start[4] = {};
    uint32_t region_used[4] = {};  // bytes each region received
};

enum class Dxva2MbMeasure {
    kOk,
    kNothingDecoded,     // no macroblock of the picture was decoded: nothing to submit
    kVectorOffsetWraps,  // a macroblock's first vector lies past wMvBuffOffset's 16 bits
};

// Counts what the picture needs, before any buffer is written.
Dxva2MbMeasure MeasureDxva2MbPicture(const HostMbPicture& picture, Dxva2MbLayout* layout);

// Writes the records, vectors and residual regions that layout measured; the buffers
// hold at least its control, vector and residual bytes.
void WriteDxva2MbPicture(const HostMbPicture& picture, const Dxva2MbLayout& layout, DXVA_MBctrl_H264* control,
                         DXVA_MVvalue* vectors, uint8_t* residual);

// The B-slice mb_type (H.264 Table 7-14) that names an inter macroblock's partitioning
// and list use, the MbType5Bits of its record.
uint32_t InterMbType5Bits(uint32_t descriptor);
