// Steps of the slice-data loop shared by the frame and the MBAFF loop: the per-picture
// reset of the macroblock state, the record of each macroblock and the step to the next
// address in slice-group order.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/stream_fill.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "decoder/picture_queue.h"
#include "decoder/slice_data.h"
#include "dpb/picture_record.h"
#include "dpb/work_progress.h"
#include "h264/slice_group_map.h"
#include "syntax/mb_record.h"
#include "syntax/progress_wait.h"
#include "syntax/syntax_reader.h"
#include "syntax/syntax_reader_factory.h"

namespace {

// Progress a reference of a slice with slice groups must report first.
constexpr int32_t kSliceGroupRefRows = 200;

// Rows 0..n-1 of a row table, count entries each, filled with the byte v past the caches
// (the macroblocks rewrite them long after, once the lines would have left the caches
// anyway): one fill for each run of rows that follow one another in memory (all the rows
// of a frame, a macroblock's rows in a field).
template <typename T>
void FillRows(T* const* rows, uint32_t n, uint32_t count, uint8_t v) {
    for (uint32_t r = 0; r < n;) {
        uint32_t e = r + 1;
        while (e < n && rows[e] == rows[e - 1] + count) ++e;
        FillBypassingCaches(rows[r], v, size_t(e - r) * count * sizeof(T));
        r = e;
    }
}

}  // namespace

void PrepareSyntaxReader(H264Decoder* decoder, DecoderThreadContext* ctx, uint32_t mbaff) {
    const uint32_t kind = SyntaxReaderKind(ctx->active_pps->entropy_coding_mode_flag, mbaff);
    if (ctx->param_sets_changed || !ctx->syntax_reader || ctx->syntax_reader_kind != kind) {
        delete ctx->syntax_reader;
        ctx->syntax_reader = NewSyntaxReader(&decoder->kernels, kind);
        ctx->syntax_reader_kind = kind;
        const uint32_t profile = decoder->active_sps->profile_idc;
        ctx->profile_class = profile == 66 ? 0 : (profile == 77 ? 1 : 2);
    }
}

bool ListsUsable(const DecoderThreadContext* ctx, int sets) {
    const int lists = ctx->slice_kind == kSliceB ? 2 : (ctx->slice_kind == kSliceP ? 1 : 0);
    for (int s = 0; s < sets; ++s)
        for (int l = 0; l < lists; ++l) {
            const int k = 2 * s + l;
            const int32_t n = ctx->ref_list_counts[k];
            if (n < 1 || n > kRefListCapacity || !ctx->ref_lists[k]) return false;
            for (int32_t i = 0; i < n; ++i)
                if (!ctx->ref_lists[k][i]) return false;
        }
    return true;
}

int WaitForSliceGroupRefs(DecoderThreadContext* ctx) {
    const int lists = ctx->slice_kind == kSliceB ? 2 : (ctx->slice_kind == kSliceP ? 1 : 0);
    for (int l = 0; l < lists; ++l)
        for (int32_t i = 0; i < ctx->ref_list_counts[l]; ++i)
            if (WaitForProgress(ctx, ctx->ref_lists[l][i], kSliceGroupRefRows - 1) < 0) {
                ctx->current_entry->error_decoding.store(1);
                return -1;
            }
    return 0;
}

int64_t StopBitPosition(const StreamReader* r) {
    int64_t i = r->length;
    while (i > 0 && r->start[i - 1] == 0) --i;
    if (i == 0) return -1;
    const uint32_t last = r->start[i - 1];
    return 8 * (i - 1) + 7 - __builtin_ctz(last);
}

uint32_t FirstMbIsUniform(const PictureRecord* pic) {
    uint8_t* const* y = pic->plane_y;
    const uint8_t v = y[0][0];
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 16; ++col)
            if (y[row][col] != v) return 0;
    return 1;
}

void MarkPictureInError(DecoderThreadContext* ctx) {
    ctx->current_picture->frame_link->bSkipFrame.store(1);
    ctx->current_entry->error_decoding.store(1);
}

void ResetSliceMbState(DecoderThreadContext* ctx) {
    // Every entry, guard row and column included, says "not decoded": slices may come
    // in any order, so an entry left from the previous picture must not pass for one of
    // this picture's slices.
    std::fill_n(ctx->slice_map_block, size_t(ctx->pic_width_in_mbs + 1) * (ctx->frame_height_in_mbs + 1),
                kSliceMapNotDecoded);
    PictureRecord* pic = ctx->current_picture;
    if (ctx->profile_class != 0) {
        const uint32_t rows4 = 4 * ctx->pic_height_in_mbs;
        const uint32_t cols4 = ctx->luma_width / 4;
        for (int list = 0; list < 2; ++list) {
            FillRows(pic->mv_rows[list], rows4, cols4, 0);
            FillRows(pic->ref_idx_rows[list], rows4 / 2, cols4 / 2, 0xFF);
            FillRows(pic->ref_pic_id_rows[list], rows4 / 2, cols4 / 2, 0);
        }
    }
    ctx->mb_cache[0] = ctx->mb_cache[1] = &ctx->mb_cache_store;
    pic->decoded_mb_rows.store(0, std::memory_order_release);
}

bool RefreshSliceGroupMap(DecoderThreadContext* ctx, const SpsRecord* sps) {
    H264MbToSliceGroup* map = ctx->slice_group_map;
    if (!map) return false;
    if (ctx->param_sets_changed || !map->map) {
        const bool pairs_in_rows = sps && !sps->frame_mbs_only_flag && !ctx->field_pic_flag && !ctx->mbaff_frame_flag;
        map->Build(ctx->active_pps, sps, ctx->slice_group_change_cycle, pairs_in_rows ? 2 : 1);
    }
    return true;
}

void AttachSyntaxReader(DecoderThreadContext* ctx) { ctx->syntax_reader->AttachBitstream(ctx); }

void SleepPerMacroblock(uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

int AdvanceInSliceGroupOrder(DecoderThreadContext* ctx, int may_end) {
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    uint32_t next = addr + 1;
    if (HasSliceGroups(ctx)) {
        // In MBAFF frames a map unit is a macroblock pair: after a bottom macroblock comes
        // the top one of the next pair of the group.
        const H264MbToSliceGroup* map = ctx->slice_group_map;
        if (!ctx->mbaff_frame_flag)
            next = map->NextMbInSliceGroup(addr);
        else if (addr & 1)
            next = 2 * map->NextMbInSliceGroup(addr >> 1);
    }
    cache->mb_addr = next;
    if (next >= ctx->pic_size_in_mbs) {
        // A skip run may not reach past the picture.
        return ctx->syntax_reader->HasPendingSkip() ? -1 : 1;
    }
    return SliceDataGoesOn(ctx, may_end) ? 0 : 1;
}

bool SkipRunGoesOn(DecoderThreadContext* ctx) {
    // The data have ended; a CAVLC skip run still covers the macroblocks it names.
    return ctx->slice_kind != kSliceI && ctx->syntax_reader->HasPendingSkip();
}
