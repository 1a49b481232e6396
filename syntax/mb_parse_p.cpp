// Macroblock parse of P slices and the P_Skip motion (clause 8.4.1.1).
#include <cstring>

#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"
#include "mb/direct_prediction.h"
#include "recon/reference_prefetch.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

// Parses P macroblocks and holds the tail shared with B slices and MBAFF frames. ParseMacroblock_P
// maps the type, loads the neighbour caches and then either predicts P_Skip motion or hands over
// to ParseMacroblockRest. The skip prediction works from the list-0 caches, so they must be loaded
// first, and it stores its result in the picture's rows.
int PredictPSkipMv(DecoderThreadContext* ctx, MbRecord* mb, int32_t list) {
    int16_t mv[2];
    ::PredictPSkipMv<false>(ctx->ref_idx_cache[0], ctx->mv_cache[0], mv);
    const MbCache* cache = ctx->mb_cache[0];
    PictureRecord* pic = ctx->current_picture;
    const int x4 = cache->mb_x4, y4 = cache->mb_y4;
    const int32_t packed = PackMv(mv[0], mv[1]);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        int32_t* row = pic->mv_rows[0][y4 + j];
        for (int i = 0; i < 4; ++i) row[x4 + i] = packed;
    }
    // The list argument selects only whose entry 0 is referenced: 0 for frames, 2 or 4 for MBAFF
    // field macroblocks. The motion itself goes to the list-0 rows in each case.
    const int32_t key = ctx->ref_lists[list][0]->id_key;
    // Every row address before the first store: the index bytes could alias the row
    // tables.
    const int y8 = y4 >> 1, x8 = x4 >> 1;
    int8_t* const r0 = pic->ref_idx_rows[0][y8] + x8;
    int8_t* const r1 = pic->ref_idx_rows[0][y8 + 1] + x8;
    int32_t* const i0 = pic->ref_pic_id_rows[0][y8] + x8;
    int32_t* const i1 = pic->ref_pic_id_rows[0][y8 + 1] + x8;
    const uint16_t zeros = 0;
    const int32_t keys[2] = {key, key};
    // Two bytes cover the two 8x8 blocks of a row, both with reference index 0; the matching keys
    // take eight bytes per row.
    std::memcpy(r0, &zeros, 2);
    std::memcpy(r1, &zeros, 2);
    std::memcpy(i0, keys, 8);
    std::memcpy(i1, keys, 8);
    // One motion for the whole macroblock: later pictures read it as a 16x16 co-located
    // macroblock, whether or not the deblocking ever looks at it.
    pic->mb_kind_map[cache->mb_addr] = uint8_t(kMb16x16);
    PrefetchInterMb(ctx, mb);
    return 1;
}

int32_t ParseMacroblock_P(DecoderThreadContext* ctx) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    MbRecord* mb = &ctx->mb_records[addr];
    if (reader->ReadMbTypeP(ctx, mb) < 0 || MapMbTypeP(ctx) < 0) return kMbParseError;
    // Valid only after the mapping, which overwrites the raw value in the same field: P_8x8
    // arrives as 4 and leaves as kMb8x8, 8.
    int32_t kind = mb->mb_kind;
    if (kind == kMb8x8) {
        if (reader->ReadSubMbTypesP(ctx, mb) < 0) return kMbParseError;
        for (int q = 0; q < 4; ++q)
            if (mb->part_kind[q] > kMbSub8x8) ctx->transform_8x8_allowed = 0;
    }
    reader->LoadNeighbourContext(ctx, kind);
    ctx->direct_partition[addr] = 0;
    ctx->current_picture->mb_kind_map[addr] = uint8_t(kind);

    // P_Skip has no partition syntax and no residual, so its predicted motion completes the
    // macroblock.
    if (kind == kMbSkipDirect) return PredictPSkipMv(ctx, mb, 0);
    return ParseMacroblockRest(ctx, mb, kind);
}

// The kind decides what is read ahead of the residual. Skipped and direct macroblocks have already
// returned in the callers.
int ParseMacroblockRest(DecoderThreadContext* ctx, MbRecord* mb, int32_t kind) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    StreamReader* rd = ctx->slice_header->reader;
    // Profile class 0 pictures (never MBAFF frames) keep their rows from picture to picture.
    const bool reset_intra_motion = ctx->profile_class == 0 && !ctx->mbaff_frame_flag;
    switch (kind) {
    case kMb16x16:
    case kMb16x8:
    case kMb8x16:
    case kMb8x8:
        if (reader->ParseInterPrediction(ctx, mb, rd) < 0) return kMbParseError;
        PrefetchInterMb(ctx, mb);
        break;
    case kMbIntra4x4:
    case kMbIntra16x16:
        if (reader->ReadIntraPredModes(ctx, mb, rd) < 0) return kMbParseError;
        // Otherwise the kept rows could still show an earlier picture's inter motion at this intra
        // macroblock.
        if (reset_intra_motion) ResetIntraMotion(ctx);
        break;
    case kMbPcm:
        // Done before the samples are read because this case returns without reaching the common
        // residual step.
        if (reset_intra_motion) ResetIntraMotion(ctx);
        return reader->ReadPcmSamples(ctx, mb, rd) < 0 ? kMbParseError : 1;
    default:
        break;
    }
    if (reader->ReadResidual(ctx, mb, rd) < 0) return kMbParseError;
    return 1;
}
