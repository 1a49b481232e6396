// The DXVA1 macroblock-control records of one host-parsed macroblock, written into the
// luma and chroma staging streams of its set (intra or inter): intra records per block
// with prediction codes, inter records per partition with references, vectors and
// weights. The weighting comes from the macroblock's own slice header: explicit tables,
// implicit weights computed here for bi-predicted partitions, or none.
#pragma once

#include <cstdint>

#include "dxva/slice_header_record.h"
#include "dxva_mb/host_mb_picture.h"
#include "platform/dxva1_mb_records.h"

struct SurfaceRecord;

// One staging stream: records are appended at used, never past capacity.
struct Dxva1MbStream {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

// What one macroblock adds to the four streams of its set.
struct Dxva1MbGrowth {
    bool intra = false;
    uint32_t luma_records = 0, chroma_records = 0;
    uint32_t luma_residual = 0, chroma_residual = 0;
};

struct Dxva1MbInput {
    const HostMbPicture* picture = nullptr;
    // Per slice number: the slice's header record (weights, lists).
    const SliceHeaderRecord* const* slices = nullptr;
    uint32_t slice_count = 0;
    // The order counts of the current picture: PicOrderCnt (its own for a field
    // picture), TopFieldOrderCnt, BottomFieldOrderCnt.
    int32_t poc[3] = {};
};

// A macroblock no slice decoded (slice number -1) takes the record of an inter copy of
// list 0's first picture of the slice before it, or of intra DC without neighbours.
Dxva1MbGrowth MeasureDxva1Macroblock(const Dxva1MbInput& in, uint32_t address);

// Appends the macroblock's records to the streams of its set (previous_intra: the set
// pair's flag, 8 or 0, used and updated). False, with nothing written, when a stream
// lacks room: the caller flushes and tries again.
bool WriteDxva1Macroblock(const Dxva1MbInput& in, uint32_t address, uint32_t* previous_intra, Dxva1MbStream* luma,
                          Dxva1MbStream* chroma);

// The prediction codes of intra records (avail: the macroblock's four masks).
uint8_t Dxva1Intra16x16Code(uint32_t mode, const uint32_t avail[4]);
uint8_t Dxva1Intra4x4Code(uint32_t mode, uint32_t block, const uint32_t avail[4]);
uint8_t Dxva1Intra8x8Code(uint32_t mode, uint32_t quadrant, const uint32_t avail[4]);
uint8_t Dxva1ChromaCode(uint32_t mode, const uint32_t avail[4]);
