// Motion-vector prediction shared by every syntax reader (clause 8.4.1.3), from the
// neighbour caches of the context only, and the chaining of reference indices and
// motion vectors.
#include "mb/mv_prediction.h"
#include "decoder/decoder_thread_context.h"
#include "syntax/mb_cache.h"
#include "syntax/syntax_reader.h"

// The predictors are the macroblock layer's (mb/mv_prediction.h), over this context's
// caches, whose loaders store (0, 0) for neighbours without a reference.
void H264SyntaxReader::PredictMvMedian(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                       int32_t block, int32_t width, int32_t list) {
    ::PredictMvMedian<false>(ctx->ref_idx_cache[list], ctx->mv_cache[list], ref, block, width, mv);
}

void H264SyntaxReader::PredictMv16x8(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                     int32_t block, int32_t list) {
    ::PredictMv16x8<false>(ctx->ref_idx_cache[list], ctx->mv_cache[list], ref, block, mv);
}

void H264SyntaxReader::PredictMv8x16(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                     int32_t block, int32_t list) {
    ::PredictMv8x16<false>(ctx->ref_idx_cache[list], ctx->mv_cache[list], ref, block, mv);
}

int H264SyntaxReader::ParseInterPrediction(DecoderThreadContext* ctx, MbRecord* mb,
                                           StreamReader* rd) {
    if (ReadRefIdx(ctx, mb, rd) < 0) return kMbParseError;
    if (ReadMvdAndPredictMv(ctx, mb, rd) < 0) return kMbParseError;
    return 0;
}
