// Macroblock parse of B slices: direct macroblocks and quadrants through direct
// prediction, the others through the reader's prediction syntax.
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"
#include "recon/reference_prefetch.h"
#include "syntax/colocated_hint.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/mb_type_map.h"
#include "syntax/syntax_reader.h"

// Parses one B macroblock in place on its record: the raw mb_type is read and mapped there,
// sub-macroblock types follow for a four-quadrant kind, and the neighbours are loaded for the
// mapped kind. Direct motion is derived before any other prediction syntax. Whole-macroblock
// direct kinds then finish here with at most a residual, and everything else goes on to
// ParseMacroblockRest.
int32_t ParseMacroblock_B(const SpsRecord* sps, DecoderThreadContext* ctx) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    StreamReader* rd = ctx->slice_header->reader;
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    MbRecord* mb = &ctx->mb_records[addr];
    HintColocated(ctx);
    if (reader->ReadMbTypeB(ctx, mb) < 0 || MapMbTypeB(mb) < 0) return kMbParseError;
    const int32_t kind = mb->mb_kind;
    bool has_direct = kind == kMbSkipDirect;
    if (kind == kMb8x8) {
        if (reader->ReadSubMbTypesB(ctx, mb) < 0) return kMbParseError;
        for (int q = 0; q < 4; ++q) {
            // A split below 8x8 rules out the 8x8 transform. Direct quadrants are kind 0 and pass
            // this test; direct_8x8_inference_flag decides for them below.
            if (mb->part_kind[q] > kMbSub8x8) ctx->transform_8x8_allowed = 0;
            if (mb->part_kind[q] == kMbSkipDirect) has_direct = true;
        }
    }
    reader->LoadNeighbourContext(ctx, kind);
    ctx->direct_partition[addr] = 0;
    PictureRecord* pic = ctx->current_picture;
    pic->mb_kind_map[addr] = uint8_t(kind);

    if (has_direct) {
        // The co-located picture is waited for before any of it is read.
        if (PrepareDirectColocated(sps, ctx, mb) < 0) return kMbParseError;
        if (kind == kMbSkipDirect && sps->frame_mbs_only_flag) {
            // The co-located macroblock shares this address only among frame macroblocks, hence
            // the frame_mbs_only_flag test.
            const uint8_t col_kind = ctx->ref_lists[1][0]->mb_kind_map[addr];
            if (col_kind == kMb16x16) {
                ctx->direct_partition[addr] = 1;
                pic->mb_kind_map[addr] = kMb16x16;
            } else if (sps->direct_8x8_inference_flag || col_kind == kMb16x8 ||
                       col_kind == kMb8x16) {
                ctx->direct_partition[addr] = 2;
            }
        }
        PredictDirectSubMbs(sps, ctx);
        if (!sps->direct_8x8_inference_flag) ctx->transform_8x8_allowed = 0;
        if (kind == kMbSkipDirect) {
            PrefetchInterMb(ctx, mb);
            // B_Direct_16x16 still holds the placeholder 1 here, so it reaches ReadResidual even
            // when it turns out to have no coefficients.
            if (mb->coded_block_pattern == 0) return 1;  // B_Skip
            return reader->ReadResidual(ctx, mb, rd) < 0 ? kMbParseError : 1;
        }
    }

    return ParseMacroblockRest(ctx, mb, kind);
}
