// The end of every macroblock's reconstruction: deblocking, margins of pictures that
// can be referenced and the progress words that let other workers read the picture.
// Slices that deblock as they go do all three a row at a time (recon/row_deblocking.h).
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

#include <atomic>
#include <cstdint>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"

struct DecoderOptions;

// Whether the macroblocks of the slice about to be decoded (its header, filter object
// and the picture's deblocking mode set) are deblocked as they are reconstructed, by
// reconstruction's rule (DeblocksPicture) and the slice's filter switch. Decided once
// per slice, so that all of its macroblocks agree: a slice that deblocks none leaves
// its unfiltered samples in the picture, where its intra prediction reads them.
bool DeblocksSliceMbs(const DecoderOptions& options, const DecoderThreadContext* ctx);

// The in-loop deblocking of the macroblock just reconstructed, through the slice's
// DecoderThreadContext::active_loop_filter.
void DeblockReconstructedMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mb_addr);

// The progress a picture publishes after a macroblock of row mb_y: 0 during the first
// four rows (the top margins and the bottom field's edge planes are filled at row 4),
// the row afterwards.
inline int32_t MbRowProgress(uint32_t mb_y) { return mb_y < 4 ? 0 : int32_t(mb_y); }

// Progress words and field map after the macroblock at (mb_x, mb_y) of pic (a frame
// without MBAFF, or a field picture); publish = false writes the field map only.
void PublishMbProgress(PictureRecord* pic, uint32_t mb_x, uint32_t mb_y, bool publish);

// Margins (when pad) and progress of the macroblock mb_addr, reconstructed and deblocked,
// at (mb_x, mb_y), its destinations luma, cb, cr at luma row distance stride; keeps
// DecoderThreadContext::recon_state. The common case is inline (below): a macroblock
// in raster order with no margin to fill, whose progress word already holds its value
// (the word changes once a row); everything else goes through FinishMbRest.
void FinishMbRest(DecoderThreadContext* ctx, PictureRecord* pic, uint8_t* luma, uint8_t* cb,
                  uint8_t* cr, int stride, uint32_t mb_x, uint32_t mb_y, uint32_t mb_addr, bool pad);

inline void FinishMb(DecoderThreadContext* ctx, PictureRecord* pic, uint8_t* luma, uint8_t* cb,
                     uint8_t* cr, int stride, uint32_t mb_x, uint32_t mb_y, uint32_t addr, bool pad) {
    ReconPictureState& st = ctx->recon_state;
    const bool margin = pad && (mb_x == 0 || mb_x + 1 == ctx->pic_width_in_mbs);
    if (st.picture == pic && st.doc == ctx->DOC && addr == st.next_mb_addr && !st.deferred && !margin &&
        pic->structure == kFramePicture) [[likely]] {
        // What PublishMbProgress does when no word changes: the same loads, no store.
        const DpbEntry* e = pic->entry;
        const int32_t value = MbRowProgress(mb_y);
        if (pic->decoded_mb_rows.load(std::memory_order_relaxed) == value && !(e && e->top_field && e->bottom_field)) {
            st.next_mb_addr = addr + 1;
            st.mbs_done += 1;
            pic->field_mb_map[mb_y][mb_x] = 0;
            return;
        }
    }
    FinishMbRest(ctx, pic, luma, cb, cr, stride, mb_x, mb_y, addr, pad);
}
