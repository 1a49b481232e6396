// The slice-data loop: the syntax reader of the slice, the per-picture reset of the
// macroblock state, and per macroblock its record, its parse, its reconstruction and
// the step to the next address in slice-group order. One loop serves pictures without
// MBAFF (frames and field pictures) and MBAFF frames, whose macroblocks come in pairs,
// top then bottom, and whose field reference lists are checked with the frame lists.
#include <cstring>
#include <type_traits>

#include "decoder/h264_decoder.h"
#include "decoder/parse_observer.h"
#include "decoder/slice_data.h"
#include "dpb/picture_record.h"
#include "h264/scaling_matrices.h"
#include "recon/inter_pred_slice.h"
#include "recon/mb_reconstruct.h"
#include "recon/picture_progress.h"
#include "recon/row_deblocking.h"
#include "recon/weight_tables.h"
#include "syntax/cabac_slice_steps.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/progress_wait.h"
#include "syntax/syntax_reader.h"
#include "syntax/syntax_reader_cabac.h"
#include "syntax/syntax_reader_factory.h"

namespace {

// List sets of an MBAFF slice: the frame lists and the lists of top and bottom field
// macroblocks.
constexpr int kMbaffListSets = 3;

// A B picture near the start of a stream that did not begin with an IDR picture, whose
// list 0 lacks its references. true when the slice is not to be decoded.
//
// Frames and field pictures are shown as skipped and still decoded when others may
// refer to them; a field needs four entries, as its list 0 names both fields of each
// frame. MBAFF frames keep the older, narrower form their loop always had, so that what
// hosts see of such streams does not change: a reference MBAFF frame is decoded and
// shown as it is, a non-reference one is left out in error (its list 0 counts frames,
// so there is no field threshold).
bool DropsEarlyBSlice(DecoderThreadContext* ctx, bool mbaff, int32_t started_with_idr) {
    if (ctx->slice_kind != kSliceB || ctx->DOC >= 20 || started_with_idr) return false;
    if (mbaff) {
        if (ctx->nal_ref_idc != 0 || ctx->ref_list_counts[0] >= 2) return false;
        MarkPictureInError(ctx);
        return true;
    }
    if (ctx->ref_list_counts[0] >= (ctx->field_pic_flag ? 4 : 2)) return false;
    ctx->current_picture->frame_link->bSkipFrame.store(1);
    return ctx->nal_ref_idc == 0;
}

// The reader's two per-macroblock steps of the loop: through its virtual operations, or
// inline for CABAC slices.
struct ReaderSteps {
    H264SyntaxReader* reader;
    bool Overrun(DecoderThreadContext* ctx, const StreamReader* rd) const { return reader->StreamOverrun(ctx, rd); }
    bool GoesOn(DecoderThreadContext* ctx, int may_end) const { return SliceDataGoesOn(ctx, may_end); }
};
struct CabacSteps {
    CABAC_Parser* engine;
    bool Overrun(DecoderThreadContext*, const StreamReader*) const { return CabacStreamOverrun(engine); }
    // A CABAC slice has no skip run that could go on after end_of_slice_flag.
    bool GoesOn(DecoderThreadContext*, int may_end) const { return !may_end || !CabacEndOfSliceFlag(engine); }
};

template <bool kMbaff, class Steps>
int32_t RunSliceData(H264Decoder* dec, DecoderThreadContext* ctx, int first_slice) {
    const SpsRecord* sps = dec->active_sps;
    PrepareSyntaxReader(dec, ctx, kMbaff ? 1 : 0);
    RefreshScalingMatrices(&ctx->scaling, sps, ctx->active_pps, int(ctx->param_sets_changed));
    ctx->active_loop_filter = kMbaff ? ctx->filter_Mbaff : ctx->filter_nonMbaff;
    ctx->slice_deblocks_mbs = DeblocksSliceMbs(dec->options, ctx) ? 1u : 0u;
    ctx->row_pending_count = 0;
    if (!ctx->syntax_reader) return -1;

    const PpsRecord* pps = ctx->active_pps;
    if (HasSliceGroups(ctx) && !RefreshSliceGroupMap(ctx, sps)) return -1;
    PictureRecord* pic = ctx->current_picture;
    if (!pic) return -1;
    if (first_slice) ResetSliceMbState(ctx);

    // A field the picture start chose not to decode (never a frame).
    if ((dec->options.first_field_only.load() || dec->options.skip_nonref_bottom_field.load()) && pic->skip_decoding)
        return 0;
    // Every macroblock is decoded already: a further slice (another view's, in a stream
    // decoded as its base view) would overwrite the picture; it is left out.
    if (ctx->num_dec_mb >= int32_t(ctx->pic_size_in_mbs)) return 0;
    if (DropsEarlyBSlice(ctx, kMbaff, dec->stream.started_with_idr)) return 0;

    // An MBAFF slice starts at the top macroblock of its first pair.
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t first = (kMbaff ? 2 : 1) * uint32_t(ctx->slice_header->first_mb_in_slice);
    if (first >= ctx->pic_size_in_mbs) return -1;
    cache->mb_addr = first;
    H264SyntaxReader* reader = ctx->syntax_reader;
    reader->StartSliceData(ctx);

    // The lists, field lists of MBAFF frames included, are checked before anything
    // reads them.
    if (!ListsUsable(ctx, kMbaff ? kMbaffListSets : 1)) return -1;
    if ((pps->weighted_bipred_idc > 0 && ctx->slice_kind == kSliceB) ||
        (pps->weighted_pred_flag == 1 && ctx->slice_kind != kSliceI))
        SetupPredWeights(ctx);
    PrepareInterSlice(dec->kernels, dec->options, ctx);
    if (ctx->slice_kind == kSliceB && !ctx->direct_spatial_mv_pred_flag)
        ComputeDistScaleFactor(ctx, ctx->ref_lists);
    if (HasSliceGroups(ctx) && WaitForSliceGroupRefs(ctx) < 0) return -1;

    StreamReader* rd = ctx->slice_header->reader;
    AttachSyntaxReader(ctx);
    Steps steps;
    if constexpr (std::is_same_v<Steps, CabacSteps>)
        steps.engine = static_cast<H264SyntaxReader_cabac*>(reader)->parser;
    else
        steps.reader = reader;
    const MbRecordSliceFields record_fields = SliceFieldsOfMbRecords(ctx);
    const int32_t slice_kind = ctx->slice_kind;
    const SliceLoopTables tables =
        TablesOfSliceLoop(ctx, slice_kind == kSliceB ? 2 : (slice_kind == kSliceP ? 1 : 0));
    for (;;) {
        const uint32_t addr = cache->mb_addr;
        InitMbRecord(ctx, tables.records + addr, tables.width, record_fields);
        PrefetchMotionRows(tables, addr);
        int32_t r;
        if (kMbaff) {
            r = ParseMacroblock_Mbaff(sps, ctx);
        } else {
            switch (slice_kind) {
            case kSliceP: r = ParseMacroblock_P(ctx); break;
            case kSliceB: r = ParseMacroblock_B(sps, ctx); break;
            default: r = ParseMacroblock_I(ctx); break;
            }
        }
        if (r < 0 || steps.Overrun(ctx, rd) || ctx->current_entry->error_decoding.load()) [[unlikely]] {
            MarkPictureInError(ctx);
            return -1;
        }
        if (dec->parse_observer) dec->parse_observer->MacroblockParsed(*dec, *ctx, addr);
        if (kMbaff) {
            // The parse of a field macroblock doubled the counts for the field lists.
            if (ctx->mb_records[addr].mb_field_decoding_flag) {
                ctx->num_ref_idx_active[0] >>= 1;
                ctx->num_ref_idx_active[1] >>= 1;
            }
            ReconstructMb_Mbaff(dec->kernels, dec->options, sps, ctx);
        } else {
            ReconstructMb(dec->kernels, dec->options, sps, ctx);
        }
        // The pair of an MBAFF frame is reconstructed after its bottom macroblock.
        if (addr == (kMbaff ? 1u : 0u)) ctx->uniform_first_mb = FirstMbIsUniform(pic);
        const int may_end = kMbaff ? int(addr & 1) : 1;
        const int next = AdvanceMacroblock(ctx, may_end, [&] { return steps.GoesOn(ctx, may_end); });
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

}  // namespace

int32_t DecodeSliceData(H264Decoder* decoder, DecoderThreadContext* ctx, int first_slice) {
    // The reader PrepareSyntaxReader makes for entropy_coding_mode_flag 1 is a CABAC one.
    int32_t r;
    if (ctx->active_pps->entropy_coding_mode_flag)
        r = ctx->mbaff_frame_flag ? RunSliceData<true, CabacSteps>(decoder, ctx, first_slice)
                                  : RunSliceData<false, CabacSteps>(decoder, ctx, first_slice);
    else
        r = ctx->mbaff_frame_flag ? RunSliceData<true, ReaderSteps>(decoder, ctx, first_slice)
                                  : RunSliceData<false, ReaderSteps>(decoder, ctx, first_slice);
    // However the slice ended, the macroblocks of its last row are deblocked with its own
    // settings before another slice's header is read.
    DeblockPendingMbs(decoder->options, ctx);
    return r;
}
