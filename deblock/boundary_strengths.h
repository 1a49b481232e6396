// Boundary strengths of macroblocks of frames and field pictures with inter slices
// (clause 8.7.2.1), written into loop_filter::bS before the edges are filtered.
//
// DeblockMb_P serves pictures without B slices, DeblockMb_B the others. Per macroblock
// kind, edges that cannot carry a motion difference take their strength from the
// coefficient bits alone (16x16 and one-block direct inside, the edges inside the
// partitions of 16x8, 8x16 and 8x8-granular direct), and P_Skip macroblocks compute
// and filter only their two outer edges.
#pragma once

#include <cstdint>

class loop_filter_nonMbaff;
struct DecoderThreadContext;
struct PictureRecord;

// Fills the strengths of macroblock mbAddr and filters its edges (nothing with
// disable_deblocking_filter_idc 1). DeblockMb_I takes the macroblock as intra (the
// constant strengths; every macroblock of an all-intra picture). DeblockMb_P also marks each P_Skip macroblock it
// filters as 16x16 in PictureRecord::mb_kind_map, which later pictures read as the
// co-located kind.
void DeblockMb_I(loop_filter_nonMbaff* filter, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr);
void DeblockMb_P(loop_filter_nonMbaff* filter, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr);
void DeblockMb_B(loop_filter_nonMbaff* filter, DecoderThreadContext* ctx, PictureRecord* pic,
                 uint32_t mbAddr);

// Strengths of one edge into out[0..3], one per 4-line segment: `edge` 0 is the left
// (top) macroblock edge, 1 to 3 the inner edges at x (y) = 4, 8, 12. mvlimit is 4 in a
// frame and 2 in a field picture. The _P forms compare list 0 only; the _B forms both
// lists.
void ComputeBsVerticalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic);
void ComputeBsHorizontalEdges_P(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic);
void ComputeBsVerticalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                              DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                              int32_t mvlimit, PictureRecord* pic);
void ComputeBsHorizontalEdges_B(loop_filter_nonMbaff* filter, uint8_t* out,
                                DecoderThreadContext* ctx, uint32_t mbAddr, uint32_t edge,
                                int32_t mvlimit, PictureRecord* pic);
