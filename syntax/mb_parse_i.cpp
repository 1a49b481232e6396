// Macroblock parse of I slices, and the list-0 motion of intra macroblocks in pictures
// whose motion rows are not reset per picture.
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

int ParseMacroblock_I(DecoderThreadContext* ctx) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    StreamReader* rd = ctx->slice_header->reader;
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    MbRecord* mb = &ctx->mb_records[addr];
    if (reader->ReadMbTypeI(ctx, mb) < 0 || MapMbTypeI(ctx) < 0) return kMbParseError;
    const int32_t kind = mb->mb_kind;
    reader->LoadNeighbourContextIntra(ctx, kind);
    ctx->direct_partition[addr] = 0;
    ctx->current_picture->mb_kind_map[addr] = uint8_t(kind);
    // PCM samples take the place of both prediction modes and residual.
    if (kind == kMbPcm) return reader->ReadPcmSamples(ctx, mb, rd) < 0 ? kMbParseError : 1;
    if (reader->ReadIntraPredModes(ctx, mb, rd) < 0) return kMbParseError;
    if (reader->ReadResidual(ctx, mb, rd) < 0) return kMbParseError;
    return 1;
}

void ResetIntraMotion(DecoderThreadContext* ctx) {
    const MbCache* cache = ctx->mb_cache[0];
    PictureRecord* pic = ctx->current_picture;
    const int x4 = cache->mb_x4, y4 = cache->mb_y4;
    for (int j = 0; j < 4; ++j) {
        int32_t* row = pic->mv_rows[0][y4 + j];
        for (int i = 0; i < 4; ++i) row[x4 + i] = 0;
    }
    for (int j = 0; j < 2; ++j) {
        // References are kept per 8x8 block, so y4 = 12 gives rows 6 and 7; -1 means no reference.
        int8_t* row = pic->ref_idx_rows[0][(y4 >> 1) + j];
        row[(x4 >> 1)] = row[(x4 >> 1) + 1] = -1;
    }
}
