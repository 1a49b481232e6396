// What inter prediction needs of a slice, worked out once when the slice starts
// (PrepareInterSlice) and kept in the worker's context: the current picture's read
// geometry for each kind of macroblock, the luma kernels, the weighting mode and which
// two-list reference pairs of implicit weighting average plainly.
#pragma once

#include <cstdint>

#include "recon/chroma_source.h"
#include "recon/kernel_types.h"

struct DecoderOptions;
struct DecoderThreadContext;
struct KernelTable;
struct PictureRecord;

// Reference indices per list the plain-average table answers for (the weight tables'
// kWeightTableRefs).
constexpr int kPlainAverageRefs = 32;

// Where the macroblocks of one kind read and write: frame macroblocks (and every
// macroblock of a field picture), top field macroblocks and bottom field macroblocks of
// an MBAFF frame.
struct InterMbGeometry {
    int32_t list_base;      // the reference list set: 0, 2 (top field) or 4 (bottom field)
    int32_t parity;         // the macroblock's parity for chroma: 0 frame, 1 top, 2 bottom
    int32_t stride;         // luma row distance of its samples (doubled for fields)
    int32_t chroma_stride;  // the same for chroma
    int32_t height;         // luma rows of the picture (or field) it reads, the clamp limit
    int32_t field_mbaff;    // a field macroblock of an MBAFF frame
    ChromaReadGeometry chroma;
};

struct InterSliceSetup {
    PictureRecord* picture;  // the current picture when the slice started
    int32_t width;           // luma samples of the picture, the clamp limit
    // Reduced-precision luma kernels unless the picture's first macroblock turns out
    // uniform (checked per macroblock).
    int32_t fast_luma;
    // Every reference of lists 0 and 1 is a frame and the picture is one: frame
    // macroblocks then read no field edge planes and need no parity offset.
    int32_t frame_refs;
    int32_t weighted;          // weighted prediction active
    int32_t explicit_weights;  // explicit mode (weighted only)
    // [fast]: the exact and the reduced-precision kernels; the 16-wide ones as their
    // position tables ([0] into the destination, [1] averaged into it).
    const LumaPositions* luma16[2];
    LumaInterpFn* luma8[2];
    InterMbGeometry geometry[3];  // [0] frame or field picture, [1 + bottom] MBAFF field
    // Implicit weighting: bit r1 of plain_average[set / 2][r0] is set when the pair's
    // weights are 32 and 32 with offsets 0 for luma and both chroma planes (with the
    // denominators 5), so that the plain average gives the weighted prediction's samples.
    uint32_t plain_average[3][kPlainAverageRefs];
    // Explicit weighting: the planes one-list weighting of list l and table index r
    // changes (bit 0 luma, 1 Cb, 2 Cr); 0 in every other mode, and for a reference
    // whose weights give its samples back.
    uint8_t one_list_planes[2][kPlainAverageRefs];
};

// Where one macroblock reads: its kind's geometry, its first 4x4 block in the motion
// rows, and its first luma row in quarter samples (in a field macroblock of an MBAFF
// frame, inside the field of the pair).
struct InterMbPlace {
    const InterMbGeometry* g;
    int col4, row4, y0q;
};

// mb_x, mb_y: the macroblock's column and row; bottom: its address is odd; field_mbaff:
// a field macroblock of an MBAFF frame.
inline InterMbPlace PlaceOfMb(const InterSliceSetup& s, int mb_x, int mb_y, int bottom, bool field_mbaff) {
    return {&s.geometry[field_mbaff ? 1 + bottom : 0], 4 * mb_x, 4 * mb_y,
            field_mbaff ? 32 * mb_y - 32 * bottom : 64 * mb_y};
}

// At each slice start, after the reference lists and SetupPredWeights: fills
// ctx->inter_slice from the context's slice words, the current picture and the options.
void PrepareInterSlice(const KernelTable& kernels, const DecoderOptions& options,
                       DecoderThreadContext* ctx);
