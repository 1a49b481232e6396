// What the accelerator buffer writers read of a picture whose macroblocks were parsed on
// the host: the descriptor word of every macroblock, the side arrays beside it, the
// picture's motion tables, and a little of each slice. A plain view over the host
// macroblock layer's tables; the writers only read it.
#pragma once

#include <cstdint>

#include "dxva_mb/mb_descriptor.h"
#include "mb/intra_avail.h"

// The descriptor bits and sub-macroblock codes (dxva_mb/mb_descriptor.h) and the
// intra availability masks in their one order (mb/intra_avail.h).

// Values of one macroblock's residual block: luma from 0, chroma from 256.
constexpr uint32_t kMbResidualValues = 384;
constexpr uint32_t kMbResidualChroma = 256;

struct HostMbPicture {
    uint32_t width_mbs = 0;   // PicWidthInMbs
    uint32_t height_mbs = 0;  // PicHeightInMbs (half the frame's for a field picture)
    uint32_t structure = 0;   // 0 frame, 1 top field, 2 bottom field
    bool mbaff = false;       // an MBAFF frame: addresses go by pairs
    // The descriptor of the macroblock at (mb_x, mb_y) of the picture's structure, at
    // mb_y * descriptor_stride + mb_x; in an MBAFF frame mb_y is the macroblock's own row.
    const uint32_t* descriptors = nullptr;
    uint32_t descriptor_stride = 0;
    // The tables' macroblock row of the picture's row mb_y is mb_y * row_step +
    // row_offset: a field's rows lie in every other row of its frame's tables.
    uint32_t row_step = 1;
    uint32_t row_offset = 0;
    // Per macroblock address (the pair member's in an MBAFF frame):
    const int32_t* slice_number = nullptr;  // the slice that decoded it; -1 none
    const uint32_t* cbp = nullptr;          // bits 0-3 luma quadrants, 4-5 CodedBlockPatternChroma
    const uint32_t* sub_mb_codes = nullptr;
    const uint8_t (*intra_pred_modes)[16] = nullptr;
    const uint8_t* intra_chroma_pred_mode = nullptr;
    const uint32_t (*intra_avail)[4] = nullptr;  // IntraAvailMask order
    const int16_t (*residual)[kMbResidualValues] = nullptr;
    // Motion tables of the picture's structure, per list: the vector of 4x4 block
    // (4 mb_x + x, 4 mb_y + y) at row * mv_stride + column; the reference index and the
    // reference id (4 x surface index + structure) of 8x8 block (2 mb_x + x, 2 mb_y + y)
    // at row * ref_stride + column.
    const int16_t (*mv[2])[2] = {};
    uint32_t mv_stride = 0;
    const int8_t* ref_idx[2] = {};
    const uint8_t* ref_id[2] = {};
    uint32_t ref_stride = 0;
    // Per slice number: the slice has a list 0 (P and B slices).
    const uint8_t* slice_has_list0 = nullptr;
    uint32_t slice_count = 0;

    uint32_t MbCount() const { return width_mbs * height_mbs; }
};

// The tables' macroblock row of the picture's macroblock row mb_y.
inline uint32_t MbTableRow(const HostMbPicture& p, uint32_t mb_y) { return mb_y * p.row_step + p.row_offset; }

// Position of macroblock address a: (mb_x, mb_y) of the structure's tables.
struct MbPosition {
    uint32_t x, y;
};
inline MbPosition MbPositionOf(const HostMbPicture& p, uint32_t a) {
    if (!p.mbaff) return {a % p.width_mbs, a / p.width_mbs};
    const uint32_t pair = a / 2;
    return {pair % p.width_mbs, 2 * (pair / p.width_mbs) + (a & 1)};
}
