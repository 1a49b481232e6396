// Margins of reference pictures: copies of the edge samples around every plane, so that
// motion compensation can clamp the integer part of a vector and read the margins like
// picture samples (clause 8.4.2.2 takes the nearest edge sample instead), and the field
// edge planes that give a field its own replicated rows at the one picture edge where
// the interleaved frame margins hold the other field's rows.
//
// Filled margin widths: 24 luma and 16 chroma samples at the sides; 40 luma rows above
// and below a frame, 16 chroma rows above and 18 below.
#pragma once

#include <cstdint>

struct DecoderThreadContext;
struct DpbEntry;
struct PictureRecord;

constexpr int kLumaSideFill = 24;
constexpr int kChromaSideFill = 16;
constexpr int kLumaRowsFilled = 40;
constexpr int kChromaRowsAboveFilled = 16;
constexpr int kChromaRowsBelowFilled = 18;
// Rows of a field edge plane: luma rows -20..19 (chroma -8..8 of a bottom field,
// -9..7 of a top field).
constexpr int kEdgeLumaRows = 20;

// The side margins of rows rows at stride from the row of first (left: the first
// sample of each row, right: the last one): count samples := the edge sample.
void ReplicateLeft(uint8_t* first, int stride, int rows, int count);
void ReplicateRight(uint8_t* last, int stride, int rows, int count);

// Rows above row 0 and below the last row of a record (a frame, or one field at the
// frame stride: a top field's rows above and a bottom field's rows below are the
// frame's), copied whole from the side margins on.
void PadRowsAbove(PictureRecord* pic);
void PadRowsBelow(PictureRecord* pic);

// Edge planes of a bottom field (its first rows, and copies of row 0 above them) and
// of a top field (its last rows, and copies of its last row below them).
void FillBottomFieldEdgePlanes(PictureRecord* bottom);
void FillTopFieldEdgePlanes(PictureRecord* top);

// The per-macroblock margin steps of a macroblock of a reference picture that is
// reconstructed and deblocked (frames and field pictures without MBAFF). luma, cb and
// cr are its destinations, stride its luma row distance; mb_x, mb_y its position in
// the record of W x H macroblocks. top_done says whether the rows above the picture are
// already filled; the result is its new value.
//   - Sides of its own rows; for the first and the last column also the sides of the
//     rows above it that its deblocking has just changed (the last three luma rows and
//     the last chroma row of the macroblock above), which are final only now.
//   - Rows above the picture (and a frame's bottom-field edge planes) at macroblock
//     row 4 of a frame or row 2 of a field; for pictures too small to get there, at
//     the last macroblock.
//   - Rows below the picture (and the top field's edge planes) at the last macroblock.
// A frame whose entry has field records (a sequence that may carry fields) fills both
// fields' edge planes, since later field pictures may reference its fields.
uint32_t PadMbMargins(PictureRecord* pic, uint8_t* luma, uint8_t* cb, uint8_t* cr, int stride,
                      uint32_t mb_x, uint32_t mb_y, uint32_t W, uint32_t H, uint32_t top_done);

// Whole-picture padding of DecoderThreadContext::current_picture, for pictures whose
// macroblocks did not come in raster order; nothing without a current picture.
void PadPictureBorders(DecoderThreadContext* ctx);
