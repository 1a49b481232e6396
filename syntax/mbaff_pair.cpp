// Macroblock parse of MBAFF frames, any slice kind: skip and mb_type through the MBAFF
// reader, the reference index range of field macroblocks (clause 7.4.5.1), direct and
// P_Skip prediction with the list set of the macroblock's parity, then the prediction
// syntax and the residual as in frames.
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

int32_t ParseMacroblock_Mbaff(const SpsRecord* sps, DecoderThreadContext* ctx) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    StreamReader* rd = ctx->slice_header->reader;
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    MbRecord* mb = &ctx->mb_records[addr];
    if (reader->ReadMbTypeAndSkip(ctx, mb, rd) < 0 || MapMbType(ctx) < 0) return kMbParseError;
    const bool field = mb->mb_field_decoding_flag != 0;
    if (field) {
        // A field macroblock indexes the field lists, twice as long as the frame lists.
        ctx->num_ref_idx_active[0] *= 2;
        ctx->num_ref_idx_active[1] *= 2;
    }
    const int32_t kind = mb->mb_kind;
    const bool b_slice = ctx->slice_kind == kSliceB;
    bool has_direct = b_slice && kind == kMbSkipDirect;
    if (kind == kMb8x8) {
        if (reader->ReadSubMbTypes(ctx, mb, rd) < 0) return kMbParseError;
        for (int q = 0; q < 4; ++q) {
            if (mb->part_kind[q] > kMbSub8x8) ctx->transform_8x8_allowed = 0;
            if (b_slice && mb->part_kind[q] == kMbSkipDirect) has_direct = true;
        }
    }
    reader->LoadNeighbourContext(ctx, kind);
    ctx->direct_partition[addr] = 0;
    ctx->current_picture->mb_kind_map[addr] = uint8_t(kind);

    if (has_direct) {
        if (PrepareDirectColocated(sps, ctx, mb) < 0) return kMbParseError;
        PredictDirectSubMbs(sps, ctx);
        if (!sps->direct_8x8_inference_flag) ctx->transform_8x8_allowed = 0;
        if (kind == kMbSkipDirect) {
            if (mb->coded_block_pattern == 0) return 1;  // B_Skip
            return reader->ReadResidual(ctx, mb, rd) < 0 ? kMbParseError : 1;
        }
    }

    // P_Skip: list 0 of the slice, or of the field set of the macroblock's parity.
    if (kind == kMbSkipDirect) return PredictPSkipMv(ctx, mb, field ? ((addr & 1) ? 4 : 2) : 0);
    return ParseMacroblockRest(ctx, mb, kind);
}
