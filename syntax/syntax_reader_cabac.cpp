// H264SyntaxReader_cabac: slice start, mb_skip_flag and mb_type with the neighbour links,
// sub_mb_type, intra prediction modes, I_PCM, coded_block_pattern, mb_qp_delta and the
// end of the slice data of CABAC slices (clause 7.3.4, 7.3.5, 9.3.3.1.1). Neighbour
// loading, reference indices and motion vectors, and the residual are in
// cabac_neighbours.cpp, cabac_refidx_mvd.cpp and cabac_mb_residual.cpp.
#include "syntax/syntax_reader_cabac.h"

#include <new>

#include "decoder/decoder_thread_context.h"
#include "entropy/cabac_bins.h"
#include "entropy/cabac_element_bins.h"
#include "entropy/cabac_engine.h"
#include "syntax/cabac_slice_steps.h"
#include "syntax/intra_neighbours.h"
#include "syntax/mb_record.h"
#include "syntax/pcm_samples.h"
#include "syntax/syntax_reader_cavlc.h"

H264SyntaxReader_cabac::H264SyntaxReader_cabac(const KernelTable* kernels) : H264SyntaxReader(kernels) {
    parser = new (std::nothrow) CABAC_Parser();
}

H264SyntaxReader_cabac::~H264SyntaxReader_cabac() { delete parser; }

void H264SyntaxReader_cabac::StartSliceData(DecoderThreadContext* ctx) {
    StreamReader* rd = ctx->slice_header->reader;
    parser->Init(rd);
    // I slices take the I column whatever cabac_init_idc says.
    const uint32_t idc = ctx->slice_kind == kSliceI ? 0u : ctx->cabac_init_idc;
    parser->InitContexts(ctx->qp, idc, ctx->slice_kind);
    parser->ResetSliceState();
}

void H264SyntaxReader_cabac::AttachBitstream(DecoderThreadContext* ctx) {
    parser->AttachBitReader(ctx->slice_header->reader);
}

void H264SyntaxReader_cabac::DetachBitstream(DecoderThreadContext* ctx) {
    parser->DetachBitReader(ctx->slice_header->reader);
}

namespace {

// The slice-map entry of the macroblock, the availability of A and B and the two record
// links (frames and field pictures; MBAFF frames have their pair rules). Inline in every
// mb_type operation.
[[gnu::always_inline]] inline void LinkNeighbours(DecoderThreadContext* ctx, MbRecord* mb) {
    const uint32_t addr = ctx->mb_cache[0]->mb_addr;
    const uint32_t w = ctx->pic_width_in_mbs;
    // The slice map has a guard row above and a guard column left of the picture
    // (stride W + 1), both kSliceMapNotDecoded, so edges need no test of their own. The
    // row comes from the position table rather than a division.
    SliceMapEntry* map = ctx->slice_map + addr + ctx->mb_positions[2 * addr + 1];
    MbRecord* records = ctx->mb_records;
    const SliceMapEntry sn = SliceMapEntry(ctx->slice_number);
    mb->mb_field_decoding_flag = int32_t(ctx->field_pic_flag);
    map[0] = sn;
    if (map[-1] == sn) {
        mb->left_available = 1;
        mb->left_record = records + addr - 1;
    } else {
        mb->left_available = 0;
        mb->left_record = nullptr;
    }
    if (map[-int32_t(w) - 1] == sn) {
        mb->top_available = 1;
        mb->top_record = records + addr - w;
    } else {
        mb->top_available = 0;
        mb->top_record = nullptr;
    }
}

// condTermFlagN of mb_skip_flag: N is coded.
inline uint32_t Coded(const MbRecord* n) { return n && n->not_skipped ? 1u : 0u; }
// condTermFlagN of the I-slice mb_type: N is not I_NxN.
inline uint32_t NotINxN(const MbRecord* n) {
    return n && n->mb_kind != kMbIntra4x4 && n->mb_kind != kMbIntra8x8 ? 1u : 0u;
}
// condTermFlagN of the B-slice mb_type: N is neither B_Skip nor B_Direct_16x16.
inline uint32_t NotDirect16x16(const MbRecord* n) {
    return n && n->mb_kind != kMbSkipDirect ? 1u : 0u;
}

}  // namespace

int H264SyntaxReader_cabac::ReadMbTypeI(DecoderThreadContext* ctx, MbRecord* mb) {
    LinkNeighbours(ctx, mb);
    mb->not_skipped = 1;
    mb->mb_kind = int32_t(parser->DecodeMbType_I(NotINxN(mb->left_record), NotINxN(mb->top_record)));
    return 0;
}

// P and B: mb_skip_flag and mb_type in one register session of the engine.
int H264SyntaxReader_cabac::ReadMbTypeP(DecoderThreadContext* ctx, MbRecord* mb) {
    LinkNeighbours(ctx, mb);
    ClearMvdEdges(ctx, ctx->mb_cache[0]->mb_addr);
    CABAC_Parser* p = parser;
    CabacBins e(*p);
    const uint32_t skip =
        cabac_bins::Bin(e, &p->ctx_state[kCtxMbSkipP + Coded(mb->left_record) + Coded(mb->top_record)]);
    const uint32_t raw = skip ? uint32_t(kMbSkipDirect) : cabac_bins::MbTypeP(e, p->ctx_state);
    e.Store(*p);
    if (skip) p->prev_mb_qp_delta = 0;
    mb->not_skipped = int32_t(skip ^ 1u);
    mb->mb_kind = int32_t(raw);
    return int(skip);
}

int H264SyntaxReader_cabac::ReadMbTypeB(DecoderThreadContext* ctx, MbRecord* mb) {
    LinkNeighbours(ctx, mb);
    ClearMvdEdges(ctx, ctx->mb_cache[0]->mb_addr);
    const MbRecord* a = mb->left_record;
    const MbRecord* b = mb->top_record;
    CABAC_Parser* p = parser;
    CabacBins e(*p);
    const uint32_t skip = cabac_bins::Bin(e, &p->ctx_state[kCtxMbSkipB + Coded(a) + Coded(b)]);
    const uint32_t raw = skip ? uint32_t(kMbSkipDirect)
                              : cabac_bins::MbTypeB(e, p->ctx_state, NotDirect16x16(a), NotDirect16x16(b));
    e.Store(*p);
    if (skip) p->prev_mb_qp_delta = 0;
    mb->not_skipped = int32_t(skip ^ 1u);
    mb->coded_block_pattern = int32_t(skip ^ 1u);
    mb->mb_kind = int32_t(raw);
    return int(skip);
}

int H264SyntaxReader_cabac::ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb,
                                              StreamReader* rd) {
    LinkNeighbours(ctx, mb);
    const int32_t kind = ctx->slice_kind;
    const MbRecord* a = mb->left_record;
    const MbRecord* b = mb->top_record;
    if (kind == kSliceI) {
        mb->not_skipped = 1;
        mb->mb_kind = int32_t(parser->DecodeMbType(NotINxN(a), NotINxN(b), rd, kind));
        return 0;
    }
    ClearMvdEdges(ctx, ctx->mb_cache[0]->mb_addr);
    const uint32_t coded = parser->DecodeMbSkipFlag(Coded(a), Coded(b), rd, kind);
    mb->not_skipped = int32_t(coded);
    mb->mb_kind = kMbSkipDirect;
    if (kind == kSliceB) mb->coded_block_pattern = int32_t(coded);
    if (!coded) return 1;
    // The P mb_type bins use no neighbour.
    const bool b_slice = kind == kSliceB;
    mb->mb_kind = int32_t(parser->DecodeMbType(b_slice ? NotDirect16x16(a) : 0u,
                                               b_slice ? NotDirect16x16(b) : 0u, rd, kind));
    return 0;
}

// sub_mb_type (Tables 7-17, 7-18). The decoders give P 0..3 and B 0..12 by their
// binarisations; the bound is checked all the same before the tables are indexed. The
// four of a macroblock decode in one register session of the engine.
int H264SyntaxReader_cabac::ReadSubMbTypesP(DecoderThreadContext*, MbRecord* mb) {
    CABAC_Parser* eng = parser;
    CabacBins e(*eng);
    int r = 0;
    for (int q = 0; q < 4; ++q) {
        const uint32_t v = cabac_bins::SubMbTypeP(e, eng->ctx_state);
        if (v > 3) {
            r = kMbParseError;
            break;
        }
        mb->part_kind[q] = SubMbPartKindP[v];
        mb->pred_flags[q] = kPredL0;
    }
    e.Store(*eng);
    return r;
}

int H264SyntaxReader_cabac::ReadSubMbTypesB(DecoderThreadContext*, MbRecord* mb) {
    CABAC_Parser* eng = parser;
    CabacBins e(*eng);
    int r = 0;
    for (int q = 0; q < 4; ++q) {
        const uint32_t v = cabac_bins::SubMbTypeB(e, eng->ctx_state);
        if (v > 12) {
            r = kMbParseError;
            break;
        }
        mb->part_kind[q] = SubMbPartKindB[v];
        mb->pred_flags[q] = SubMbPredFlagsB[v];
    }
    e.Store(*eng);
    return r;
}

int H264SyntaxReader_cabac::ReadSubMbTypes(DecoderThreadContext* ctx, MbRecord* mb,
                                           StreamReader* rd) {
    const int32_t kind = ctx->slice_kind;
    for (int q = 0; q < 4; ++q) {
        const uint32_t v = parser->DecodeSubMbType(rd, kind);
        if (kind == kSliceB) {
            if (v > 12) return kMbParseError;
            mb->part_kind[q] = SubMbPartKindB[v];
            mb->pred_flags[q] = SubMbPredFlagsB[v];
        } else {
            if (v > 3) return kMbParseError;
            mb->part_kind[q] = SubMbPartKindP[v];
            mb->pred_flags[q] = kPredL0;
        }
    }
    return 0;
}

// transform_size_8x8_flag, the block modes and intra_chroma_pred_mode in one register
// session of the engine.
int H264SyntaxReader_cabac::ReadIntraPredModes(DecoderThreadContext* ctx, MbRecord* mb,
                                               StreamReader*) {
    const MbRecord* a = mb->left_record;
    const MbRecord* b = mb->top_record;
    CABAC_Parser* eng = parser;
    ContextState* states = eng->ctx_state;
    CabacBins e(*eng);
    if (mb->mb_kind == kMbIntra4x4) {
        MbCache* cache = ctx->mb_cache[0];
        int8_t* modes = cache->intra_mode_cache;
        const uint32_t ta = a && a->transform_size_8x8_flag, tb = b && b->transform_size_8x8_flag;
        if (ctx->transform_8x8_mode_flag && cabac_bins::Bin(e, &states[kCtxTransform8x8 + ta + tb])) {
            mb->transform_size_8x8_flag = 1;
            mb->mb_kind = kMbIntra8x8;
            for (int k = 0; k < 16; k += 4) {
                const int p = BlockCachePos[k];
                const int8_t mode = int8_t(IntraModeFromCoded(modes, p, cabac_bins::IntraPredMode(e, states)));
                modes[p] = modes[p + 1] = modes[p + 8] = modes[p + 9] = mode;
            }
        } else {
            for (int k = 0; k < 16; ++k) {
                const int p = BlockCachePos[k];
                modes[p] = int8_t(IntraModeFromCoded(modes, p, cabac_bins::IntraPredMode(e, states)));
            }
        }
        StoreIntraModeRecord(ctx);
    }
    if (ctx->chroma_format_idc != 0) {
        // Inter and I_PCM neighbours hold mode 0.
        mb->intra_chroma_pred_mode = int32_t(cabac_bins::IntraChromaPredMode(
            e, states, a && a->intra_chroma_pred_mode != 0, b && b->intra_chroma_pred_mode != 0));
    }
    e.Store(*eng);
    return 0;
}

int H264SyntaxReader_cabac::ReadPcmSamples(DecoderThreadContext* ctx, MbRecord* mb,
                                           StreamReader* rd) {
    // The samples follow the terminate bin of mb_type as raw bytes (clause 9.3.1.2).
    parser->DetachBitReader(rd);
    ReadPcmSampleBytes(rd, ctx->mb_cache[0], ctx->chroma_format_idc);
    mb->not_skipped = 1;
    mb->qp = 0;  // deblocking's qPp of I_PCM; the slice QP goes on unchanged
    mb->coded_4x4_mask = 0xFFFFFFFFu;
    mb->intra_chroma_pred_mode = 0;
    mb->coded_block_pattern = kCabacCbpPcm;
    // The engine starts afresh after the samples; the context states stay.
    parser->Init(rd);
    parser->ResetSliceState();
    parser->AttachBitReader(rd);
    return 0;
}

int H264SyntaxReader_cabac::IsEndOfSliceData(StreamReader*, int may_end) {
    return may_end ? int(CabacEndOfSliceFlag(parser)) : 0;
}

int H264SyntaxReader_cabac::HasPendingSkip() { return 0; }

// coded_block_pattern and mb_qp_delta with their bins inline (the element decoders'
// rules, without a second call).
int32_t H264SyntaxReader_cabac::ReadCodedBlockPattern(DecoderThreadContext* ctx, StreamReader*,
                                                      int) {
    CABAC_Parser* p = parser;
    CabacBins e(*p);
    const uint32_t r = cabac_bins::CodedBlockPattern(e, p->ctx_state, ctx->neighbour_cbp_top,
                                                     ctx->neighbour_cbp_left, ctx->chroma_format_idc != 0);
    e.Store(*p);
    if (r == 0) p->prev_mb_qp_delta = 0;
    return int32_t(r);
}

int32_t H264SyntaxReader_cabac::ReadMbQpDelta(DecoderThreadContext*, StreamReader*) {
    CABAC_Parser* p = parser;
    CabacBins e(*p);
    const int32_t r = cabac_bins::MbQpDelta(e, p->ctx_state, p->prev_mb_qp_delta != 0);
    e.Store(*p);
    p->prev_mb_qp_delta = r;
    return r;
}

int H264SyntaxReader_cabac::StreamOverrun(DecoderThreadContext*, const StreamReader*) {
    return CabacStreamOverrun(parser) ? 1 : 0;
}
