// Steps of the slice-data loop shared by the frame and the MBAFF loop: the per-picture
// reset of the macroblock state, the record of each macroblock and the step to the next
// address in slice-group order.
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "decoder/slice_data.h"
#include "decoder/slice_group_map.h"
#include "dpb/picture_record.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

void ResetSliceMbState(DecoderThreadContext* ctx) {
    if (ctx->active_pps->entropy_coding_mode_flag) {
        for (uint32_t a = 0; a < ctx->frame_size_in_mbs; ++a) {
            std::memset(ctx->mvd_edge_l0[a], 0, 8 * sizeof(int32_t));
            std::memset(ctx->mvd_edge_l1[a], 0, 8 * sizeof(int32_t));
        }
    }
    // Every entry, guard row and column included, says "not decoded": slices may come
    // in any order, so an entry left from the previous picture must not pass for one of
    // this picture's slices.
    std::memset(ctx->slice_map_block, 0xFF,
                size_t(ctx->pic_width_in_mbs + 1) * (ctx->frame_height_in_mbs + 1));
    PictureRecord* pic = ctx->current_picture;
    if (ctx->profile_class != 0) {
        const uint32_t rows4 = 4 * ctx->pic_height_in_mbs;
        const uint32_t cols4 = ctx->luma_width / 4;
        for (int list = 0; list < 2; ++list) {
            for (uint32_t r = 0; r < rows4; ++r)
                std::memset(pic->mv_rows[list][r], 0, cols4 * sizeof(int32_t));
            for (uint32_t r = 0; r < rows4 / 2; ++r) {
                std::memset(pic->ref_idx_rows[list][r], 0xFF, cols4 / 2);
                std::memset(pic->ref_pic_id_rows[list][r], 0, cols4 / 2 * sizeof(int32_t));
            }
        }
    }
    ctx->mb_cache[0] = ctx->mb_cache[1] = &ctx->mb_cache_store;
    pic->decoded_mb_rows.store(0, std::memory_order_release);
}

void InitMbRecord(DecoderThreadContext* ctx) {
    MbRecord* mb = &ctx->mb_records[ctx->mb_cache[0]->mb_addr];
    const SliceHeaderRecord* sh = ctx->slice_header;
    mb->qp = ctx->qp;
    mb->intra_chroma_pred_mode = 0;
    mb->mb_kind = 0;
    mb->coded_block_pattern = 0;
    mb->coded_4x4_mask = 0;
    mb->transform_size_8x8_flag = 0;
    mb->disable_deblocking_filter_idc = int32_t(sh->disable_deblocking_filter_idc);
    mb->filter_offset_a = sh->filter_offset_a;
    mb->filter_offset_b = sh->filter_offset_b;
    ctx->transform_8x8_allowed = ctx->transform_8x8_mode_flag;
}

void AttachSyntaxReader(DecoderThreadContext* ctx) { ctx->syntax_reader->AttachBitstream(ctx); }

int AdvanceMacroblock(DecoderThreadContext* ctx, int may_end) {
    if (++ctx->num_dec_mb >= int32_t(ctx->pic_size_in_mbs)) return 1;
    if (ctx->current_entry->error_decoding.load()) return 1;
    H264SyntaxReader* reader = ctx->syntax_reader;
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t next = HasSliceGroups(ctx) ? ctx->slice_group_map->NextMbInSliceGroup(cache->mb_addr)
                                              : cache->mb_addr + 1;
    cache->mb_addr = next;
    if (next >= ctx->pic_size_in_mbs) {
        // A skip run may not reach past the picture.
        return reader->HasPendingSkip() ? -1 : 1;
    }
    StreamReader* rd = ctx->slice_header->reader;
    if (reader->IsEndOfSliceData(rd, may_end) == 0) return 0;
    // The data have ended; a CAVLC skip run still covers the macroblocks it names.
    if (ctx->slice_kind != kSliceI && reader->HasPendingSkip()) return 0;
    return 1;
}

