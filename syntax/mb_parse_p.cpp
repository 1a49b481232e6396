// Macroblock parse of P slices and the P_Skip motion (clause 8.4.1.1).
#include "decoder/decoder_thread_context.h"
#include "dpb/picture_record.h"
#include "h264/parameter_sets.h"
#include "syntax/mb_parse.h"
#include "syntax/mb_record.h"
#include "syntax/syntax_reader.h"

namespace {

inline int16_t Median3(int16_t a, int16_t b, int16_t c) {
    const int16_t lo = a < b ? a : b, hi = a < b ? b : a;
    return c < lo ? lo : (c > hi ? hi : c);
}

inline bool StillZero(const DecoderThreadContext* ctx, int e) {
    return ctx->ref_idx_cache[0][e] == 0 && ctx->mv_cache[0][e][0] == 0 && ctx->mv_cache[0][e][1] == 0;
}

}  // namespace

int PredictPSkipMv(DecoderThreadContext* ctx, MbRecord* mb, int32_t list) {
    const int8_t* refs = ctx->ref_idx_cache[0];
    int16_t(*mvs)[2] = ctx->mv_cache[0];
    int16_t x = 0, y = 0;
    if (refs[kCacheA] != kRefUnavailable && refs[kCacheB] != kRefUnavailable &&
        !StillZero(ctx, kCacheA) && !StillZero(ctx, kCacheB)) {
        const int c = refs[kCacheC] == kRefUnavailable ? kCacheD : kCacheC;
        const int match = (refs[kCacheA] == 0) + 2 * (refs[kCacheB] == 0) + 4 * (refs[c] == 0);
        if (match == 1 || match == 2 || match == 4) {
            const int e = match == 1 ? kCacheA : (match == 2 ? kCacheB : c);
            x = mvs[e][0];
            y = mvs[e][1];
        } else {
            x = Median3(mvs[kCacheA][0], mvs[kCacheB][0], mvs[c][0]);
            y = Median3(mvs[kCacheA][1], mvs[kCacheB][1], mvs[c][1]);
        }
    }
    const MbCache* cache = ctx->mb_cache[0];
    PictureRecord* pic = ctx->current_picture;
    const int x4 = cache->mb_x4, y4 = cache->mb_y4;
    const int32_t packed = int32_t((uint32_t(uint16_t(x))) | (uint32_t(uint16_t(y)) << 16));
    for (int j = 0; j < 4; ++j) {
        int32_t* row = pic->mv_rows[0][y4 + j];
        for (int i = 0; i < 4; ++i) row[x4 + i] = packed;
    }
    const int32_t key = ctx->ref_lists[list][0]->id_key;
    for (int j = 0; j < 2; ++j) {
        const int r = (y4 >> 1) + j, c = x4 >> 1;
        pic->ref_idx_rows[0][r][c] = pic->ref_idx_rows[0][r][c + 1] = 0;
        pic->ref_pic_id_rows[0][r][c] = pic->ref_pic_id_rows[0][r][c + 1] = key;
    }
    (void)mb;
    return 1;
}

int32_t ParseMacroblock_P(DecoderThreadContext* ctx) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    MbRecord* mb = &ctx->mb_records[addr];
    if (reader->ReadMbTypeP(ctx, mb) < 0 || MapMbTypeP(ctx) < 0) return kMbParseError;
    int32_t kind = mb->mb_kind;
    if (kind == kMb8x8) {
        if (reader->ReadSubMbTypesP(ctx, mb) < 0) return kMbParseError;
        for (int q = 0; q < 4; ++q)
            if (mb->part_kind[q] > kMbSub8x8) ctx->transform_8x8_allowed = 0;
    }
    reader->LoadNeighbourContext(ctx, kind);
    ctx->direct_partition[addr] = 0;
    ctx->current_picture->mb_kind_map[addr] = uint8_t(kind);

    if (kind == kMbSkipDirect) return PredictPSkipMv(ctx, mb, 0);
    return ParseMacroblockRest(ctx, mb, kind);
}

int ParseMacroblockRest(DecoderThreadContext* ctx, MbRecord* mb, int32_t kind) {
    H264SyntaxReader* reader = ctx->syntax_reader;
    StreamReader* rd = ctx->slice_header->reader;
    switch (kind) {
    case kMb16x16:
    case kMb16x8:
    case kMb8x16:
    case kMb8x8:
        if (reader->ParseInterPrediction(ctx, mb, rd) < 0) return kMbParseError;
        break;
    case kMbIntra4x4:
    case kMbIntra16x16:
        if (reader->ReadIntraPredModes(ctx, mb, rd) < 0) return kMbParseError;
        if (ctx->profile_class == 0) ResetIntraMotion(ctx);
        break;
    case kMbPcm:
        if (ctx->profile_class == 0) ResetIntraMotion(ctx);
        return reader->ReadPcmSamples(ctx, mb, rd) < 0 ? kMbParseError : 1;
    default:
        break;
    }
    if (reader->ReadResidual(ctx, mb, rd) < 0) return kMbParseError;
    return 1;
}
