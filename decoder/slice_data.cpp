// The slice-data loop of pictures without MBAFF (frames and field pictures): the syntax
// reader of the slice, the per-picture reset of the macroblock state, and per
// macroblock its record, its parse, its reconstruction and the step to the next address
// in slice-group order.
#include <cstring>

#include "decoder/h264_decoder.h"
#include "decoder/scaling_matrices.h"
#include "decoder/slice_data.h"
#include "decoder/slice_group_map.h"
#include "dpb/picture_record.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/progress_wait.h"
#include "syntax/syntax_reader.h"
#include "syntax/syntax_reader_factory.h"

namespace {

// Progress a reference of a slice with slice groups must report first.
constexpr int32_t kSliceGroupRefRows = 200;

// Every list position a P or B slice can name holds a picture, and the lists its kind
// needs are not empty.
bool ListsUsable(const DecoderThreadContext* ctx) {
    const int lists = ctx->slice_kind == kSliceB ? 2 : (ctx->slice_kind == kSliceP ? 1 : 0);
    for (int l = 0; l < lists; ++l) {
        const int32_t n = ctx->ref_list_counts[l];
        if (n < 1 || n > kRefListCapacity || !ctx->ref_lists[l]) return false;
        for (int32_t i = 0; i < n; ++i)
            if (!ctx->ref_lists[l][i]) return false;
    }
    return true;
}

// Bit position of the rbsp_stop_one_bit (the last 1 bit of the RBSP), -1 without one.
int64_t StopBitPosition(const StreamReader* r) {
    int64_t i = r->length;
    while (i > 0 && r->start[i - 1] == 0) --i;
    if (i == 0) return -1;
    const uint32_t last = r->start[i - 1];
    return 8 * (i - 1) + 7 - __builtin_ctz(last);
}

void MarkPictureInError(DecoderThreadContext* ctx) {
    ctx->current_picture->frame_link->bSkipFrame.store(1);
    ctx->current_entry->error_decoding.store(1);
}

}  // namespace

int32_t H264Decoder::DecodeSliceData(DecoderThreadContext* ctx, int first_slice) {
    const uint32_t kind = SyntaxReaderKind(ctx->active_pps->entropy_coding_mode_flag, 0);
    if (ctx->param_sets_changed || !ctx->syntax_reader || ctx->syntax_reader_kind != kind) {
        delete ctx->syntax_reader;
        ctx->syntax_reader = NewSyntaxReader(this, kind);
        ctx->syntax_reader_kind = kind;
        const uint32_t profile = active_sps->profile_idc;
        ctx->profile_class = profile == 66 ? 0 : (profile == 77 ? 1 : 2);
    }
    RefreshScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps, int(ctx->param_sets_changed));
    ctx->active_loop_filter = ctx->filter_nonMbaff;
    if (!ctx->syntax_reader) return -1;

    const PpsRecord* pps = ctx->active_pps;
    if (HasSliceGroups(ctx)) {
        if (!ctx->slice_group_map) return -1;
        if (ctx->param_sets_changed || !ctx->slice_group_map->map)
            ctx->slice_group_map->Build(pps, active_sps, ctx->slice_group_change_cycle);
    }
    PictureRecord* pic = ctx->current_picture;
    if (!pic) return -1;
    if (first_slice) ResetSliceMbState(ctx);

    if ((first_field_only.load() || skip_nonref_bottom_field.load()) && pic->skip_decoding) return 0;
    // Every macroblock is decoded already: a further slice (another view's, in a stream
    // decoded as its base view) would overwrite the picture; it is left out.
    if (ctx->num_dec_mb >= int32_t(ctx->pic_size_in_mbs)) return 0;

    // A B picture near the start of a stream that did not begin with an IDR picture,
    // whose list 0 lacks its references: shown as skipped, decoded only when others may
    // refer to it.
    if (ctx->slice_kind == kSliceB && ctx->DOC < 20 && !started_with_idr &&
        ctx->ref_list_counts[0] < (ctx->field_pic_flag ? 4 : 2)) {
        pic->frame_link->bSkipFrame.store(1);
        if (ctx->nal_ref_idc == 0) return 0;
    }

    MbCache* cache = ctx->mb_cache[0];
    cache->mb_addr = uint32_t(ctx->slice_header->first_mb_in_slice);
    H264SyntaxReader* reader = ctx->syntax_reader;
    reader->StartSliceData(ctx);

    // The lists are checked before anything reads them.
    if (!ListsUsable(ctx)) return -1;
    if ((pps->weighted_bipred_idc > 0 && ctx->slice_kind == kSliceB) ||
        (pps->weighted_pred_flag == 1 && ctx->slice_kind != kSliceI))
        SetupPredWeights(ctx);
    if (ctx->slice_kind == kSliceB && !ctx->direct_spatial_mv_pred_flag)
        ComputeDistScaleFactor(ctx, ctx->ref_lists);

    if (HasSliceGroups(ctx)) {
        const int lists = ctx->slice_kind == kSliceB ? 2 : (ctx->slice_kind == kSliceP ? 1 : 0);
        for (int l = 0; l < lists; ++l)
            for (int32_t i = 0; i < ctx->ref_list_counts[l]; ++i)
                if (WaitForProgress(ctx->ref_lists[l][i], kSliceGroupRefRows - 1, ctx->DOC) < 0) {
                    ctx->current_entry->error_decoding.store(1);
                    return -1;
                }
    }

    if (cache->mb_addr >= ctx->pic_size_in_mbs) return -1;
    StreamReader* rd = ctx->slice_header->reader;
    AttachSyntaxReader(ctx);
    for (;;) {
        InitMbRecord(ctx);
        int32_t r;
        switch (ctx->slice_kind) {
            case kSliceP: r = ParseMacroblock_P(ctx); break;
            case kSliceB: r = ParseMacroblock_B(ctx); break;
            default: r = ParseMacroblock_I(ctx); break;
        }
        if (r < 0 || reader->StreamOverrun(ctx, rd) || ctx->current_entry->error_decoding.load()) {
            MarkPictureInError(ctx);
            return -1;
        }
        ReconstructMb(ctx);
        if (cache->mb_addr == 0) {
            // A picture whose first macroblock is one flat colour.
            uint8_t** y = pic->plane_y;
            const uint8_t v = y[0][0];
            uint32_t uniform = 1;
            for (int row = 0; row < 16 && uniform; ++row)
                for (int col = 0; col < 16; ++col)
                    if (y[row][col] != v) {
                        uniform = 0;
                        break;
                    }
            ctx->uniform_first_mb = uniform;
        }
        const int next = AdvanceMacroblock(ctx, 1);
        if (next < 0) {
            MarkPictureInError(ctx);
            return -1;
        }
        if (next > 0) {
            if (!pps->entropy_coding_mode_flag && !ctx->current_entry->error_decoding.load() &&
                ExpGolomb_Parser::Position(rd) != StopBitPosition(rd))
                ++ctx->slice_tail_mismatches;
            return 0;
        }
    }
}
