// Reconstruction of MBAFF macroblock pairs. Interim while the pixel path is not in: the
// coefficients the parse wrote are consumed, the pair's field or frame coding is
// recorded for later pictures' direct prediction, and progress is published after each
// pair.
#include <atomic>
#include <cstring>

#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "syntax/mb_cache.h"
#include "syntax/mb_record.h"

int32_t H264Decoder::ReconstructMb_Mbaff(DecoderThreadContext* ctx) {
    MbCache* cache = ctx->mb_cache[1];
    const uint32_t addr = cache->mb_addr;
    const MbRecord* mb = &ctx->mb_records[addr];
    if (mb->coded_block_pattern != 0 || mb->mb_kind == kMbIntra16x16 || mb->mb_kind == kMbPcm)
        std::memset(cache->coeffs, 0, sizeof(cache->coeffs));
    PictureRecord* pic = ctx->current_picture;
    pic->field_mb_map[cache->mb_y][cache->mb_x] = mb->mb_field_decoding_flag ? 1 : 0;
    if ((addr & 1) && uint32_t(ctx->num_dec_mb) == addr) {
        const int32_t top_row = cache->mb_y - 1;
        pic->decoded_mb_rows.store(top_row < 4 ? 0 : top_row, std::memory_order_release);
    }
    return 0;
}
