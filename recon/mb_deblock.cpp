#include "recon/picture_progress.h"

#include "decoder/decoder_thread_context.h"

void DeblockReconstructedMb(DecoderThreadContext* ctx, PictureRecord* pic, uint32_t mb_addr) {
    // The macroblock filter comes with the deblocking filter objects; until then the
    // pictures stay as reconstructed.
    (void)ctx;
    (void)pic;
    (void)mb_addr;
}
