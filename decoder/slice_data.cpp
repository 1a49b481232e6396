// The slice-data loop of pictures without MBAFF (frames and field pictures): the syntax
// reader of the slice, the per-picture reset of the macroblock state, and per
// macroblock its record, its parse, its reconstruction and the step to the next address
// in slice-group order.
#include <cstring>

#include "decoder/h264_decoder.h"
#include "h264/scaling_matrices.h"
#include "decoder/slice_data.h"
#include "dpb/picture_record.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/progress_wait.h"
#include "syntax/syntax_reader.h"
#include "syntax/syntax_reader_factory.h"

int32_t H264Decoder::DecodeSliceData(DecoderThreadContext* ctx, int first_slice) {
    PrepareSyntaxReader(this, ctx, 0);
    RefreshScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps, int(ctx->param_sets_changed));
    ctx->active_loop_filter = ctx->filter_nonMbaff;
    if (!ctx->syntax_reader) return -1;

    const PpsRecord* pps = ctx->active_pps;
    if (HasSliceGroups(ctx) && !RefreshSliceGroupMap(ctx, active_sps)) return -1;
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
    if (!ListsUsable(ctx, 1)) return -1;
    if ((pps->weighted_bipred_idc > 0 && ctx->slice_kind == kSliceB) ||
        (pps->weighted_pred_flag == 1 && ctx->slice_kind != kSliceI))
        SetupPredWeights(ctx);
    if (ctx->slice_kind == kSliceB && !ctx->direct_spatial_mv_pred_flag)
        ComputeDistScaleFactor(ctx, ctx->ref_lists);

    if (HasSliceGroups(ctx) && WaitForSliceGroupRefs(ctx) < 0) return -1;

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
        if (cache->mb_addr == 0) ctx->uniform_first_mb = FirstMbIsUniform(pic);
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
