// Boundary strengths of the macroblocks of MBAFF frames (clause 8.7.2.1 with
// MbaffFrameFlag 1): the internal edges, the left and top macroblock edges between
// macroblocks of the same kind, and the mixed edges between a field and a frame
// macroblock (mixedModeEdgeFlag), which never look at motion.
//
// Positions: W = PicWidthInMbs; macroblock mbAddr lies at mb_x = (mbAddr mod 2W) >> 1,
// mb_y = 2 (mbAddr div 2W) + (mbAddr & 1), and its motion at its own (mb_x, mb_y) of the
// picture's motion rows, frame or field macroblock alike. mvlimit is 4 for a frame and 2
// for a field macroblock (the current one).
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct PictureRecord;

// The macroblock on the p side of the top edge of mbAddr, for every case but a top
// frame macroblock below a field pair; *mixed (when given) tells whether its pair and
// the current one differ in field/frame coding.
uint32_t MbaffTopNeighbour(const DecoderThreadContext* ctx, uint32_t mbAddr, bool* mixed);

// Internal edges: bytes 0-3 vertical edge 1 (x = 4), 4-7 edge 2, 8-11 edge 3, 12-15
// horizontal edge 1 (y = 4), 16-19 edge 2, 20-23 edge 3; byte s of an edge is the
// segment of lines 4s..4s+3.
void ComputeBs_Mbaff(uint8_t out[24], DecoderThreadContext* ctx, uint32_t mb_x, uint32_t mb_y,
                     uint32_t mbAddr, int mvlimit, PictureRecord* pic);
// Left edge, both sides frame or both field (p: the macroblock at mbAddr - 2).
void ComputeBsLeftEdge_Mbaff(uint8_t out[4], DecoderThreadContext* ctx, uint32_t mb_x,
                             uint32_t mb_y, uint32_t mbAddr, int mvlimit, PictureRecord* pic);
// Top edge, except for a top frame macroblock below a field pair.
void ComputeBsTopEdge_Mbaff(uint8_t out[4], DecoderThreadContext* ctx, uint32_t mb_x,
                            uint32_t mb_y, uint32_t mbAddr, int mvlimit, PictureRecord* pic);
// Left edge of a field macroblock beside a frame pair, one byte per line of the field
// macroblock (lines 0-7 face the left top macroblock, 8-15 the left bottom one).
void ComputeBsMixedLeftEdge_FieldMb(uint8_t out[16], DecoderThreadContext* ctx, uint32_t mbAddr);
// Left edge of a frame macroblock beside a field pair, one byte per row (even rows face
// the left top field macroblock, odd rows the bottom one).
void ComputeBsMixedLeftEdge_FrameMb(uint8_t out[16], DecoderThreadContext* ctx, uint32_t mbAddr);
// One field pass of the top edge of a top frame macroblock below a field pair: pAddr is
// the field macroblock above whose lines the pass filters against.
void ComputeBsMixedTopEdge_FrameMb(uint8_t out[4], DecoderThreadContext* ctx, uint32_t mbAddr,
                                   uint32_t pAddr);
