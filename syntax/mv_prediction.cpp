// Motion-vector prediction shared by every syntax reader (clause 8.4.1.3), from the
// neighbour caches of the context only, and the chaining of reference indices and
// motion vectors.
#include "decoder/decoder_thread_context.h"
#include "syntax/mb_cache.h"
#include "syntax/syntax_reader.h"

namespace {

// Which neighbour alone shares the reference: index (A == ref) + 2 (B == ref) +
// 4 (C == ref); 1 A, 2 B, 3 C, 0 the median.
constexpr uint8_t kSingleMatch[8] = {0, 1, 2, 0, 3, 0, 0, 0};

inline int16_t Median3(int16_t a, int16_t b, int16_t c) {
    int16_t lo = a < b ? a : b;
    int16_t hi = a < b ? b : a;
    return c < lo ? lo : (c > hi ? hi : c);
}

inline void CopyMv(int16_t* mv, const int16_t* from) {
    mv[0] = from[0];
    mv[1] = from[1];
}

}  // namespace

void H264SyntaxReader::PredictMvMedian(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                       int32_t block, int32_t width, int32_t list) {
    const int8_t* refs = ctx->ref_idx_cache[list];
    int16_t(*mvs)[2] = ctx->mv_cache[list];
    const int p = BlockCachePos[block];
    const int a = p - 1;
    const int b = p - 8;
    int c = p - 8 + width;
    if (refs[c] == kRefUnavailable) {
        // Neighbour D; the left-column blocks 0, 2, 8, 10 find theirs in column 2.
        c = (block & 5) == 0 ? p - 10 : p - 9;
    }
    if (refs[b] == kRefUnavailable && refs[c] == kRefUnavailable) {
        CopyMv(mv, mvs[a]);
        return;
    }
    const int match = (refs[a] == ref) + 2 * (refs[b] == ref) + 4 * (refs[c] == ref);
    switch (kSingleMatch[match]) {
    case 1: CopyMv(mv, mvs[a]); return;
    case 2: CopyMv(mv, mvs[b]); return;
    case 3: CopyMv(mv, mvs[c]); return;
    default:
        mv[0] = Median3(mvs[a][0], mvs[b][0], mvs[c][0]);
        mv[1] = Median3(mvs[a][1], mvs[b][1], mvs[c][1]);
        return;
    }
}

void H264SyntaxReader::PredictMv16x8(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                     int32_t block, int32_t list) {
    const int p = BlockCachePos[block];
    // Upper partition: neighbour B; lower partition: neighbour A (clause 8.4.1.3).
    const int n = block == 0 ? p - 8 : p - 1;
    if (ctx->ref_idx_cache[list][n] == ref) {
        CopyMv(mv, ctx->mv_cache[list][n]);
        return;
    }
    PredictMvMedian(ctx, mv, ref, block, 4, list);
}

void H264SyntaxReader::PredictMv8x16(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                     int32_t block, int32_t list) {
    const int p = BlockCachePos[block];
    if (block == 0) {
        if (ctx->ref_idx_cache[list][p - 1] == ref) {
            CopyMv(mv, ctx->mv_cache[list][p - 1]);
            return;
        }
    } else {
        // Right partition: neighbour C right of its top row, or D when C is missing.
        int c = p - 6;
        if (ctx->ref_idx_cache[list][c] == kRefUnavailable) c = p - 9;
        CopyMv(mv, ctx->mv_cache[list][c]);
        if (ctx->ref_idx_cache[list][c] == ref) return;
    }
    PredictMvMedian(ctx, mv, ref, block, 2, list);
}

int H264SyntaxReader::ParseInterPrediction(DecoderThreadContext* ctx, MbRecord* mb,
                                           StreamReader* rd) {
    if (ReadRefIdx(ctx, mb, rd) < 0) return kMbParseError;
    if (ReadMvdAndPredictMv(ctx, mb, rd) < 0) return kMbParseError;
    return 0;
}
