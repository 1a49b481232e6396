// The slice-data loop of MBAFF frames: macroblock pairs, top then bottom, each parsed by
// the MBAFF syntax reader and handed to the pair reconstruction; the field reference
// lists of the slice are checked with the frame lists before the first macroblock.
#include "decoder/h264_decoder.h"
#include "h264/scaling_matrices.h"
#include "decoder/slice_data.h"
#include "dpb/picture_record.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

namespace {

// List sets of an MBAFF slice: the frame lists and the lists of top and bottom field
// macroblocks.
constexpr int kMbaffListSets = 3;

}  // namespace

int32_t H264Decoder::DecodeSliceData_Mbaff(DecoderThreadContext* ctx, int first_slice) {
    PrepareSyntaxReader(this, ctx, 1);
    RefreshScalingMatrices(&ctx->scaling, active_sps, ctx->active_pps, int(ctx->param_sets_changed));
    ctx->active_loop_filter = ctx->filter_Mbaff;
    if (!ctx->syntax_reader) return -1;

    const PpsRecord* pps = ctx->active_pps;
    if (HasSliceGroups(ctx) && !RefreshSliceGroupMap(ctx, active_sps)) return -1;
    PictureRecord* pic = ctx->current_picture;
    if (!pic) return -1;
    if (first_slice) ResetSliceMbState(ctx);
    // Every macroblock is decoded already: a further slice is left out.
    if (ctx->num_dec_mb >= int32_t(ctx->pic_size_in_mbs)) return 0;

    // A non-reference B picture near the start of a stream that did not begin with an
    // IDR picture, whose list 0 lacks its references, is not decoded.
    if (ctx->slice_kind == kSliceB && ctx->nal_ref_idc == 0 && ctx->DOC < 20 && !started_with_idr &&
        ctx->ref_list_counts[0] < 2) {
        MarkPictureInError(ctx);
        return 0;
    }

    MbCache* cache = ctx->mb_cache[0];
    const uint32_t first = 2 * uint32_t(ctx->slice_header->first_mb_in_slice);
    if (first >= ctx->pic_size_in_mbs) return -1;
    cache->mb_addr = first;
    H264SyntaxReader* reader = ctx->syntax_reader;
    reader->StartSliceData(ctx);

    // The lists, field lists included, are checked before anything reads them.
    if (!ListsUsable(ctx, kMbaffListSets)) return -1;
    if ((pps->weighted_bipred_idc > 0 && ctx->slice_kind == kSliceB) ||
        (pps->weighted_pred_flag == 1 && ctx->slice_kind != kSliceI))
        SetupPredWeights(ctx);
    if (ctx->slice_kind == kSliceB && !ctx->direct_spatial_mv_pred_flag)
        ComputeDistScaleFactor(ctx, ctx->ref_lists);
    if (HasSliceGroups(ctx) && WaitForSliceGroupRefs(ctx) < 0) return -1;

    StreamReader* rd = ctx->slice_header->reader;
    AttachSyntaxReader(ctx);
    for (;;) {
        InitMbRecord(ctx);
        const uint32_t addr = cache->mb_addr;
        const int32_t r = ParseMacroblock_Mbaff(ctx);
        if (r < 0 || reader->StreamOverrun(ctx, rd) || ctx->current_entry->error_decoding.load()) {
            MarkPictureInError(ctx);
            return -1;
        }
        if (ctx->mb_records[addr].mb_field_decoding_flag) {
            ctx->num_ref_idx_active[0] >>= 1;
            ctx->num_ref_idx_active[1] >>= 1;
        }
        ReconstructMb_Mbaff(ctx);
        if (addr == 1) ctx->uniform_first_mb = FirstMbIsUniform(pic);
        const int next = AdvanceMacroblock(ctx, int(addr & 1));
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
