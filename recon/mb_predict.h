// The prediction and residual steps of a macroblock's reconstruction, shared by frames
// and field pictures (recon/mb_reconstruct.cpp) and MBAFF pairs
// (recon/mb_reconstruct_mbaff.cpp), which differ in where a macroblock's samples lie and
// where the unfiltered neighbour samples of intra prediction come from.
#pragma once

#include <cstdint>

struct DecoderOptions;
struct DecoderThreadContext;
struct KernelTable;
struct SpsRecord;
struct MbCache;
struct MbRecord;

// A macroblock's destinations in the picture and its luma row distance (chroma half).
struct MbPlanes {
    uint8_t* luma;
    uint8_t* cb;
    uint8_t* cr;
    int stride;
};

// Unfiltered samples around a macroblock for intra prediction. luma_top: the row above
// (its top-right samples after it); luma_left: the column to the left, luma_left_stride
// apart, its corner one stride before the first. cb_top: the Cb row above, the Cr one
// 2 x top_plane_step after it; cb_left: the Cb column (chroma_left_stride apart, corner
// before it), the Cr one 18 bytes after it.
struct IntraEdges {
    const uint8_t* luma_top;
    const uint8_t* luma_left;
    int luma_left_stride;
    const uint8_t* cb_top;
    int top_plane_step;
    const uint8_t* cb_left;
    int chroma_left_stride;
};

// Intra prediction with the residual of every luma block (Intra_4x4 and Intra_8x8 block
// by block), chroma prediction first (none in a monochrome picture, chroma false).
void PredictIntraMb(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p,
                    const IntraEdges& e, bool chroma);
// Inter prediction of every partition of the macroblock (sps: the active SPS), with the
// slice's set-up that PrepareInterSlice left in the context.
void PredictInterMb(const KernelTable& kernels, const SpsRecord* sps, DecoderThreadContext* ctx,
                    const MbRecord* mb, const MbPlanes& p);
// One partition of the macroblock being reconstructed (width 16 or 8 samples, height
// in samples), written into the current picture at luma, cb, cr (the partition's first
// samples); offsets are in 4-sample units inside the macroblock. A failed reference
// wait marks the picture in error and leaves the rest unpredicted.
void InterPredPartition(const KernelTable& kernels, DecoderThreadContext* ctx, int width, int height, int x_off, int y_off,
                        uint8_t* luma, uint8_t* cb, uint8_t* cr);
// A quadrant (0 to 3) in 4-wide sub-blocks of sub_height 8 or 4 rows.
void InterPredSubMb(const KernelTable& kernels, DecoderThreadContext* ctx, int quadrant, int sub_height, uint8_t* luma,
                    uint8_t* cb, uint8_t* cr);
// The luma residual of an inter macroblock, and the chroma residual of any macroblock.
void AddInterLumaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p);
void AddChromaResidual(const KernelTable& k, const MbRecord* mb, MbCache* mc, const MbPlanes& p);
