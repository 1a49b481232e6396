// I_PCM samples, and the unfiltered edge samples that reconstruction keeps of
// macroblocks for the intra prediction of later macroblocks when its slice deblocks as
// it goes (a row once complete, MBAFF frames each pair right after it: the picture's
// samples are then no longer the unfiltered neighbours). A slice that deblocks nothing
// while it is decoded keeps none: its intra prediction reads luma from the picture, and
// chroma from a copy of the picture's neighbours staged in the layout the chroma
// predictors read (StageChromaEdges).
//
// Saved bottom rows (DecoderThreadContext::saved_bottom_rows_luma / _chroma): luma row
// A at 0 and row B at 16 x W; Cb row A at 0, Cb row B at 8 x W, Cr row A at 16 x W, Cr
// row B at 24 x W; entry x of a row holds the samples of macroblock column x. Row B is
// the last row of the macroblock (MBAFF: pair) above, row A (MBAFF only) the row before.
//
// Saved right column (DecoderThreadContext::saved_right_column), byte offsets below:
// each plane's column is preceded by its corner (the sample above and left of the next
// macroblock) and, for MBAFF pairs, by the top field's corner.
#pragma once

#include <cstdint>

constexpr int kSavedLumaTopFieldCorner = 0;
constexpr int kSavedLumaCorner = 1;
constexpr int kSavedLumaColumn = 2;  // 16 rows, or the 32 rows of an MBAFF pair
constexpr int kSavedCbTopFieldCorner = 34;
constexpr int kSavedCbCorner = 35;
constexpr int kSavedCbColumn = 36;  // 8 rows, or 16 of an MBAFF pair
constexpr int kSavedCrTopFieldCorner = 52;
constexpr int kSavedCrCorner = 53;
constexpr int kSavedCrColumn = 54;
// The Cr column lies this far after the Cb column (the chroma predictors rely on it).
static_assert(kSavedCrColumn - kSavedCbColumn == 18);

// Staged chroma neighbours (StageChromaEdges), byte offsets: the Cb row above, the Cr
// row 2 x kStagedTopPlaneStep after it, and each plane's left column preceded by its
// corner, Cr's column as far after Cb's as in the saved right column.
constexpr int kStagedCbTop = 0;
constexpr int kStagedTopPlaneStep = 8;
constexpr int kStagedCbColumn = 33;
constexpr int kStagedCrColumn = kStagedCbColumn + (kSavedCrColumn - kSavedCbColumn);
constexpr int kStagedChromaBytes = 64;
static_assert(kStagedCbTop + 2 * kStagedTopPlaneStep + 8 < kStagedCbColumn - 1 &&
              kStagedCrColumn + 8 <= kStagedChromaBytes);

// I_PCM (clause 8.3.5): samples as the parser stores them (256 luma values in raster
// order, then per chroma row 8 Cb and 8 Cr values); the low 8 bits are written, luma
// rows at stride, chroma rows at stride / 2 (none when cb is null: a monochrome
// picture), and all 384 values are cleared.
void WritePcmSamples(uint8_t* luma, uint8_t* cb, uint8_t* cr, int16_t* samples, int stride);

// Keeps the corners and the bottom row of the macroblock just reconstructed (frames and
// field pictures). luma_row_entry: entry mb_x of luma row A; chroma_row_entry: entry mb_x
// of Cb row A; luma_row_length: 16 x W. Its right column stays unfiltered in the picture
// until its row is deblocked: an intra macroblock next to it copies it from there
// (SaveMbRightColumns).
void SaveMbEdgeSamples(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                       uint8_t* luma_row_entry, uint8_t* chroma_row_entry, uint8_t* saved,
                       int stride, int luma_row_length);

// The right column of each plane of the macroblock whose first samples are luma, cb, cr
// (luma rows stride apart, chroma rows stride / 2) into saved's column entries (not the
// corners).
void SaveMbRightColumns(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* saved,
                        int stride);

// The same for a whole MBAFF pair (its top-left samples at frame_stride), after its
// bottom macroblock: rows A and B take the pair's last two rows.
void SaveMbEdgeSamples_Mbaff(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                             uint8_t* luma_row_entry, uint8_t* chroma_row_entry, uint8_t* saved,
                             int frame_stride, int luma_row_length);

// Copies the chroma neighbours of the macroblock whose first samples are cb and cr
// (rows chroma_stride apart) from the picture into staged (kStagedChromaBytes): the row
// above, the left column and the corner of each plane. Reads the picture's margins
// where the macroblock lies at its edge.
void StageChromaEdges(const uint8_t* cb, const uint8_t* cr, int chroma_stride, uint8_t* staged);
