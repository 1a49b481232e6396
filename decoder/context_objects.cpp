/*
 * Creates and destroys the objects a context holds by pointer; the syntax reader is only deleted
 * here, because it is made per slice.
 */
#include "decoder/context_objects.h"

#include <new>

#include "deblock/loop_filter.h"
#include "decoder/decoder_thread_context.h"
#include "decoder/h264_decoder.h"
#include "entropy/cavlc_parser.h"
#include "h264/slice_group_map.h"
#include "syntax/syntax_reader.h"

// Nothing is returned on failure, so the caller has to test the pointers.
void MakeContextObjects(H264Decoder* decoder, DecoderThreadContext* ctx) {
    ctx->cavlc_parser = new (std::nothrow) CAVLC_Parser;
    ctx->slice_group_map = new (std::nothrow) H264MbToSliceGroup;
    ctx->filter_nonMbaff = new (std::nothrow) loop_filter_nonMbaff(decoder, &decoder->edge_filters);
    ctx->filter_Mbaff = new (std::nothrow) loop_filter_Mbaff(decoder, &decoder->edge_filters);
    // Both entries alias the cache inside the context, so neither is ever deleted.
    ctx->mb_cache[0] = ctx->mb_cache[1] = &ctx->mb_cache_store;
}

void DeleteSyntaxReader(DecoderThreadContext* ctx) {
    delete ctx->syntax_reader;
    ctx->syntax_reader = nullptr;
}

void DeleteContextObjects(DecoderThreadContext* ctx) {
    DeleteSyntaxReader(ctx);
    delete ctx->cavlc_parser;
    ctx->cavlc_parser = nullptr;
    delete ctx->slice_group_map;
    ctx->slice_group_map = nullptr;
    delete ctx->filter_nonMbaff;
    ctx->filter_nonMbaff = nullptr;
    delete ctx->filter_Mbaff;
    ctx->filter_Mbaff = nullptr;
    // It only borrows one of the two filters deleted above, so it is cleared, not deleted.
    ctx->active_loop_filter = nullptr;
}
