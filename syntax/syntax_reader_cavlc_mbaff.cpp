// H264SyntaxReader_cavlc_Mbaff: mb_skip_run and mb_field_decoding_flag of macroblock
// pairs (clauses 7.3.4, 7.4.4) and the neighbour loading of MBAFF macroblocks with the
// non-zero counts of CAVLC.
#include "syntax/syntax_reader_cavlc_mbaff.h"

#include <cstring>
#include <initializer_list>

#include "decoder/decoder_thread_context.h"
#include "syntax/mb_record.h"
#include "syntax/mbaff_neighbours.h"

int H264SyntaxReader_cavlc_Mbaff::ReadMbTypeI(DecoderThreadContext* ctx, MbRecord* mb) {
    return ReadMbTypeAndSkip(ctx, mb, ctx->slice_header->reader);
}
int H264SyntaxReader_cavlc_Mbaff::ReadMbTypeP(DecoderThreadContext* ctx, MbRecord* mb) {
    return ReadMbTypeAndSkip(ctx, mb, ctx->slice_header->reader);
}
int H264SyntaxReader_cavlc_Mbaff::ReadMbTypeB(DecoderThreadContext* ctx, MbRecord* mb) {
    return ReadMbTypeAndSkip(ctx, mb, ctx->slice_header->reader);
}

int H264SyntaxReader_cavlc_Mbaff::ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb,
                                                    StreamReader* rd) {
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    const bool bottom = (addr & 1) != 0;
    // A bottom macroblock reads the pair's flag only when the top one was skipped, that
    // is when the top one used up a skip run: the run word is then 0, not -1.
    bool top_skipped = false;
    if (bottom) {
        mb->mb_field_decoding_flag = ctx->mb_records[addr - 1].mb_field_decoding_flag;
        top_skipped = skip_run != -1;
    } else {
        mb->mb_field_decoding_flag = 0;
    }
    if (ctx->slice_kind != kSliceI) {
        const int skipped = StepSkipRun(ctx, rd);
        if (skipped < 0) return kMbParseError;
        if (skipped) {
            mb->mb_kind = kMbSkipDirect;
            mb->not_skipped = 0;
            if (!bottom) {
                // The run ends here: the bottom macroblock is coded and begins with the
                // pair's flag. Otherwise the whole pair is skipped and the flag inferred.
                mb->mb_field_decoding_flag =
                    skip_run == 0 ? int32_t(ExpGolomb_Parser::PeekBits(rd, 1))
                                  : InferMbaffFieldFlag(ctx, addr, MbaffPairAvailability(ctx, addr));
            }
            return 1;
        }
    }
    if (!bottom || top_skipped) mb->mb_field_decoding_flag = int32_t(ExpGolomb_Parser::ReadBit(rd));
    return ReadCodedMbType(ctx, mb, rd);
}

void H264SyntaxReader_cavlc_Mbaff::LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) {
    MbCache* cache = ctx->mb_cache[0];
    const uint32_t addr = cache->mb_addr;
    const uint32_t width = ctx->pic_width_in_mbs;
    ctx->slice_map[MbaffMapIndex(ctx, addr)] = SliceMapEntry(ctx->slice_number);

    MbaffNeighbours n;
    FindMbaffNeighbours(ctx, addr, &n);
    SetMbaffPosition(cache, n);
    MbRecord* mb = &ctx->mb_records[addr];
    mb->left_pair_addr = int32_t(addr & ~1u) - 2;
    mb->top_pair_addr = int32_t(addr & ~1u) - 2 * int32_t(width);
    mb->left_available = n.pairs.left;
    mb->top_available = n.pairs.top;

    if (IsIntraKind(kind)) {
        SetMbaffIntraAvail(ctx, n, cache);
        if (kind == kMbIntra4x4) LoadMbaffIntraModes(ctx, n, cache);
    }

    uint8_t* nnz = ctx->nnz_cache;
    if (skip_run != -1) {
        std::memset(ctx->nnz_records + 16 * addr, 0, 16);
    } else {
        LoadNnzAbove(nnz, n.b >= 0 ? ctx->nnz_records + 16 * n.b : nullptr);
        // Bytes 0-3 of a record: luma right column; 7, 8 Cb and 10, 11 Cr right columns.
        const int32_t src[2] = {n.a1, n.a2};
        for (int h = 0; h < 2; ++h) {
            const int luma0 = h ? 27 : 11, luma1 = h ? 35 : 19, cb = h ? 16 : 8, cr = h ? 40 : 32;
            if (src[h] >= 0) {
                const uint8_t* ra = ctx->nnz_records + 16 * src[h];
                nnz[luma0] = ra[n.lane[2 * h]];
                nnz[luma1] = ra[n.lane[2 * h + 1]];
                nnz[cb] = ra[7 + n.chroma_row[2 * h]];
                nnz[cr] = ra[10 + n.chroma_row[2 * h + 1]];
            } else {
                nnz[luma0] = nnz[luma1] = nnz[cb] = nnz[cr] = kNnzUnavailable;
            }
        }
    }

    if (kind > kMb8x8) return;
    if (ctx->slice_kind == kSliceB) {
        const uint32_t lists = uint32_t(mb->pred_flags[0] | mb->pred_flags[1] | mb->pred_flags[2] |
                                        mb->pred_flags[3]);
        if (lists & kPredL0) LoadMbaffMotion(ctx, n, 0, kind);
        if (lists & kPredL1) LoadMbaffMotion(ctx, n, 1, kind);
    } else {
        LoadMbaffMotion(ctx, n, 0, kind);
    }
}
