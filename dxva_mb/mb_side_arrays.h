// What the host macroblock layer keeps per macroblock besides the descriptor word:
// - MbPictureTables, per picture (carried by a view-0 SurfaceRecord in host-macroblock
//   configurations): descriptors, motion vectors, reference indices and reference ids,
//   each one storage block in frame raster order seen through three row views (frame,
//   top field, bottom field), so that a field macroblock row m of the top field is the
//   frame's macroblock row 2m and of the bottom field row 2m + 1; direct prediction of
//   later pictures reads them.
// - MbSideArrays, per decoder (slice-parallel) or per worker (picture-parallel): the
//   slice-number map and the per-macroblock arrays that neighbour derivation, the
//   parsers and the accelerator-buffer writers share within one picture.
// Plain records: the buffer writers read them as they stand.
#pragma once

#include <atomic>
#include <cstdint>

#include "dxva_mb/mb_descriptor.h"

struct MotionVector {
    int16_t x;
    int16_t y;
};

// Reference picture id of an 8x8 block: 4 x the surface index of the referenced record
// + its structure (0 frame, 1 top field, 2 bottom field); -1 for a list not used.
using RefPicId = int8_t;

struct MbPictureTables {
    uint32_t width;   // PicWidthInMbs W
    uint32_t height;  // FrameHeightInMbs H
    // Storage blocks (frame raster order): W x H descriptors; per list W x H x 16
    // vectors (4 x W per row of 4x4 blocks), W x H x 4 reference indices and ids (2 x W
    // per row of 8x8 blocks).
    MbDescriptor* descriptors;
    MotionVector* mv[2];
    int8_t* ref_idx[2];
    RefPicId* ref_id[2];
    // Row views [structure] (0 frame, 1 top field, 2 bottom field), indexed by the row
    // in the view's own coordinates: descriptor rows of macroblocks, vector rows of 4x4
    // blocks, index and id rows of 8x8 blocks. A field view has half the rows.
    MbDescriptor** desc_rows[3];
    MotionVector** mv_rows[3][2];
    int8_t** ref_idx_rows[3][2];
    RefPicId** ref_id_rows[3][2];
};

// One block for the tables of a W x H picture, zero-filled; null when memory is exhausted.
MbPictureTables* AllocPictureTables(uint32_t width_mbs, uint32_t height_mbs);
void FreePictureTables(MbPictureTables* t);

// The value of a slice-number map entry that no slice has claimed.
constexpr int32_t kNoSlice = -1;

// Per-macroblock arrays (index: the macroblock address; in an MBAFF frame the address of
// the pair member), beside the descriptors.
struct MbSideArrays {
    uint32_t width;   // W
    uint32_t height;  // H
    // Slice number of the slice that claimed each macroblock (each pair in MBAFF), in a
    // grid of (W + 1) x (H + 1) with a guard row above and a guard column left of each
    // row (which also ends the row above on the right): the entry of address a in row y
    // is slice_map_origin[a + y]; left -1, up -(W + 1), up-left -(W + 2), up-right -W.
    // Full slice numbers, so a picture may take any number of slices; atomic because the
    // two slice workers of one picture read each other's entries.
    std::atomic<int32_t>* slice_map;
    std::atomic<int32_t>* slice_map_origin;
    uint8_t* mb_qp;                   // QP_Y after mb_qp_delta
    uint8_t* intra_chroma_pred_mode;  // of intra macroblocks
    // I_NxN: mode per 4x4 block, raster (4y + x), an 8x8 block's in its four positions;
    // I_16x16: byte 0 holds Intra16x16PredMode.
    uint8_t (*intra_pred_modes)[16];
    // coded_block_pattern: bits 0-3 luma quadrants, 4-5 CodedBlockPatternChroma; CABAC
    // adds the coded-DC flags in bits 6-8 (luma DC, Cb DC, Cr DC); 0 skipped; 0x2F I_PCM
    // in CAVLC slices.
    uint32_t* cbp;
    // Bit 4y + x: luma 4x4 block (x, y) carries coefficients (all four of a coded 8x8
    // quadrant; in Intra_16x16 only blocks with AC); bits 16-19 Cb, 20-23 Cr 4x4 blocks
    // with AC (2x2 raster); 0xFFFF for I_PCM in CAVLC slices.
    uint32_t* coded_mask;
    // Byte q: the SubMbCode byte of 8x8 quadrant q; kAllQuadrantsDirect for B_Skip and
    // B_Direct_16x16.
    uint32_t* sub_mb_codes;
    // Intra sample-availability masks of intra macroblocks (bit 15 - b for 4x4 block b
    // in decoding order), in IntraAvailMask order (mb/intra_avail.h).
    uint32_t (*intra_avail)[4];
    // CABAC: mvd of the right column (pairs 0-3, top to bottom) and the bottom row (pairs
    // 4-6, left to right; the bottom-right block is pair 3); per list.
    MotionVector (*mvd_edges[2])[8];
    // CAVLC total_coeff that later neighbours read: 0-3 luma right column, 4-6 luma
    // bottom row (x 0-2), 7 Cb top-right, 8 Cb bottom-right, 9 Cb bottom-left, 10 Cr
    // top-right, 11 Cr bottom-right, 12 Cr bottom-left; all 16 for I_PCM.
    uint8_t (*nz_counts)[16];
    // (a mod W, a div W) for index a: the address in frames and fields, the pair index
    // in MBAFF frames.
    uint16_t (*mb_pos)[2];
    // The int16 residual of each macroblock, 384 values (intra: 16x16 luma raster then
    // 64 (Cb, Cr) pairs; inter: coded luma quadrants packed, chroma Cb 8x8 then Cr 8x8
    // at value 256); only where residuals stay with the macroblock (slice-parallel DXVA2).
    int16_t (*residual)[384];
    // Luma 4x4 block offsets in a 16-wide block, decoding order (64 row + 4 column).
    uint32_t luma_block_offset[16];
};

// Allocates every array for W x H macroblocks (residual blocks only when with_residual),
// zero-filled, the map's guard entries kNoSlice. False when memory is exhausted (then
// nothing is held).
bool AllocMbSideArrays(MbSideArrays* s, uint32_t width_mbs, uint32_t height_mbs, bool with_residual);
void FreeMbSideArrays(MbSideArrays* s);
// Before the first macroblock of a picture: every map entry kNoSlice.
void ClearSliceMap(MbSideArrays* s);
