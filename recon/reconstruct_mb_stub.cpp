// Interim macroblock reconstruction while the pixel path is not in: the coefficients the
// parse wrote are consumed (cleared, as reconstruction leaves them) and the picture's
// progress is published, so that direct prediction and the reference waits of other
// workers see this picture advance.
#include <atomic>
#include <cstring>

#include "decoder/h264_decoder.h"
#include "dpb/picture_record.h"
#include "syntax/mb_cache.h"
#include "syntax/mb_record.h"

int32_t H264Decoder::ReconstructMb(DecoderThreadContext* ctx) {
    MbCache* cache = ctx->mb_cache[1];
    // A macroblock without residual (skipped, or coded_block_pattern 0 outside
    // Intra_16x16 and I_PCM) left the coefficients untouched.
    const MbRecord* mb = &ctx->mb_records[cache->mb_addr];
    if (mb->coded_block_pattern != 0 || mb->mb_kind == kMbIntra16x16 || mb->mb_kind == kMbPcm)
        std::memset(cache->coeffs, 0, sizeof(cache->coeffs));
    // Field or frame coding of the macroblock, as later pictures' direct prediction
    // reads it (a field record's map rows are its frame rows).
    PictureRecord* pic = ctx->current_picture;
    pic->field_mb_map[cache->mb_y][cache->mb_x] = ctx->field_pic_flag ? 1 : 0;
    // Rows above the macroblock's own are done only when every earlier address is (the
    // picture's slices came in raster order, without slice groups); otherwise the
    // picture shows its progress when it completes. The first four rows are published
    // once the fifth begins, as reconstruction does for its deblocking and margins.
    if (uint32_t(ctx->num_dec_mb) == cache->mb_addr) {
        const int32_t rows = cache->mb_y < 4 ? 0 : cache->mb_y;
        pic->decoded_mb_rows.store(rows, std::memory_order_release);
    }
    return 0;
}
