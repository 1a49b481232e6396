// What the slice-parallel decoder keeps to send DXVA1 macroblock records: per worker its
// sets (records and residual buffers), the slice numbers of the macroblocks it decoded in
// the picture and the header records of its slices. Each worker reads only its own while
// slices are decoded, so no lock guards them; the picture end, with both workers idle,
// joins the two maps for the macroblocks no slice decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "dxva/slice_header_record.h"
#include "dxva_mb/mb_buffers_dxva1.h"

struct HostMbLayer;

struct SliceParaDxva1Mb {
    struct Worker {
        Dxva1MbSets sets;
        std::vector<int32_t> slice_number;                  // per macroblock address; -1: not this worker's
        std::vector<const AccelSliceHeaderRecord*> slices;  // by slice number; only its own set
        HRESULT failure = S_OK;                             // the first of the picture
    };
    Worker workers[2];
    std::vector<int32_t> joined;
    const HostMbLayer* layer = nullptr;  // its contexts 0 and 1 are the workers'
    Dxva1MbPictureRecord picture{};
    int32_t poc[3] = {};
};
