// The end of every macroblock's reconstruction: deblocking, margins of pictures that
// can be referenced and the progress words that let other workers read the picture.
//
// A published progress p (below 10000) promises that every sample a reader needing
// rows up to 16p - 15 (luma) or 8p - 8 (chroma) may touch is final, margins and field
// edge planes included. Per macroblock the value is 0 during macroblock rows 0 to 3 and
// the row afterwards; a frame that may be read as two fields gives both field records
// half of it, a field picture gives its frame twice the smaller of the two fields'.
// Pictures whose macroblocks do not all come in raster order publish nothing until they
// are complete and are padded whole: those that the worker deblocks once decoded
// (DecoderThreadContext::picture_slice_groups: several slice groups, slices out of order)
// by the worker after that deblocking; those found out of order here (a lost or
// repeated slice) when their last macroblock has come.
#pragma once

#include <cstdint>

struct DecoderOptions;
struct DecoderThreadContext;
struct PictureRecord;

// Whether the macroblocks of the slice about to be decoded (its header, filter object
// and the picture's deblocking mode set) are deblocked as they are reconstructed, by
// reconstruction's rule (DeblocksPicture) and the slice's filter switch. Decided once
// per slice, so that all of its macroblocks agree: a slice that deblocks none leaves
// its unfiltered samples in the picture, where its intra prediction reads them.
bool DeblocksSliceMbs(const DecoderOptions& options, const DecoderThreadContext* ctx);

// The in-loop deblocking of the macroblock just reconstructed, through the slice's
// DecoderThreadContext::active_loop_filter.
void DeblockReconstructedMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mb_addr);

// Progress words and field map after the macroblock at (mb_x, mb_y) of pic (a frame
// without MBAFF, or a field picture); publish = false writes the field map only.
void PublishMbProgress(PictureRecord* pic, uint32_t mb_x, uint32_t mb_y, bool publish);

// Margins (when pad) and progress of the macroblock just reconstructed and deblocked
// at (mb_x, mb_y), its destinations luma, cb, cr at luma row distance stride; keeps
// DecoderThreadContext::recon_state.
void FinishMb(DecoderThreadContext* ctx, PictureRecord* pic, uint8_t* luma, uint8_t* cb,
              uint8_t* cr, int stride, uint32_t mb_x, uint32_t mb_y, bool pad);
