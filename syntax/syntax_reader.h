// H264SyntaxReader: the entropy-coding side of the macroblock layer. One object per
// decoding context (DecoderThreadContext::syntax_reader), of one of four classes:
// H264SyntaxReader_cavlc, H264SyntaxReader_cabac and their MBAFF variants. The
// per-slice-type parses (syntax/mb_parse.h) call it step by step through
// macroblock_layer() (clause 7.3.5); the slice-data loop starts, attaches and ends it.
//
// Results of the parse steps: 0 (or the value named), or kMbParseError when the stream
// carries a value that H.264 does not allow there (a code that matches no table entry,
// an index beyond its table or list, an mvd or level beyond its range). The parse then
// fails the macroblock and the slice loop the slice; nothing is read out of bounds.
//
// Arguments: ctx the reader's context, mb the record of MbCache::mb_addr, rd the
// slice's StreamReader (SliceHeaderRecord::reader). Motion vectors are (x, y) int16
// pairs in quarter samples; block is luma4x4BlkIdx (0-15) of a partition's first block
// and width the partition width in 4x4 columns.
#pragma once

#include <cstdint>

struct KernelTable;
struct DecoderThreadContext;
struct MbRecord;
struct StreamReader;

constexpr int kMbParseError = -1;

class H264SyntaxReader {
public:
    // kernels: the decoder's kernel table (the residual readers' DC transforms).
    explicit H264SyntaxReader(const KernelTable* kernels) : kernels(kernels) {}
    H264SyntaxReader(const H264SyntaxReader&) = delete;
    H264SyntaxReader& operator=(const H264SyntaxReader&) = delete;

    // ---- virtual operations, in this order
    // 0: deletes the owned entropy parser.
    virtual ~H264SyntaxReader() = default;
    // 1: before the first macroblock of every slice (CAVLC: no skip run pending; CABAC:
    // engine and contexts for the slice).
    virtual void StartSliceData(DecoderThreadContext* ctx) = 0;
    // 2: skip and mb_type of any slice kind: 1 skipped, 0 coded, kMbParseError. The raw
    // mb_type goes to mb->mb_kind (P slices mb_type + 1, so 0 is P_Skip); B_Direct_16x16
    // also sets mb->coded_block_pattern to 1 (B_Skip leaves 0).
    virtual int ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    // 3-5: the same for I, P and B slices, with the context's slice reader.
    virtual int ReadMbTypeI(DecoderThreadContext* ctx, MbRecord* mb) = 0;
    virtual int ReadMbTypeP(DecoderThreadContext* ctx, MbRecord* mb) = 0;
    virtual int ReadMbTypeB(DecoderThreadContext* ctx, MbRecord* mb) = 0;
    // 6-8: the four sub_mb_type into mb->part_kind and mb->pred_flags.
    virtual int ReadSubMbTypes(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    virtual int ReadSubMbTypesP(DecoderThreadContext* ctx, MbRecord* mb) = 0;
    virtual int ReadSubMbTypesB(DecoderThreadContext* ctx, MbRecord* mb) = 0;
    // 9, 10: position, availability, intra masks and the neighbour caches of the
    // macroblock of MbCache::mb_addr, whose MbKind is kind.
    virtual void LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) = 0;
    virtual void LoadNeighbourContextIntra(DecoderThreadContext* ctx, int32_t kind) = 0;
    // 11: transform_size_8x8_flag of I_NxN (kind 9 may become 12), the intra 4x4 / 8x8
    // modes, intra_chroma_pred_mode.
    virtual int ReadIntraPredModes(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    // 12: coded_block_pattern, transform_size_8x8_flag of inter macroblocks, mb_qp_delta
    // and QP, every residual block dequantised into MbCache::coeffs.
    virtual int ReadResidual(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    // 13: ReadRefIdx, then ReadMvdAndPredictMv; kMbParseError when either fails.
    virtual int ParseInterPrediction(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd);
    // 14: reference indices into the picture's rows; kMbParseError for an index at or
    // beyond its list.
    virtual int ReadRefIdx(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    // 15: mvd, prediction, vectors into the caches and the picture's rows.
    virtual int ReadMvdAndPredictMv(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    // 16: non-zero at the end of the slice data (CABAC decodes end_of_slice_flag only
    // when may_end is 1).
    virtual int IsEndOfSliceData(StreamReader* rd, int may_end) = 0;
    // 17: I_PCM samples into MbCache::coeffs.
    virtual int ReadPcmSamples(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) = 0;
    // 18: CAVLC: a skip run still has macroblocks; CABAC: 0.
    virtual int HasPendingSkip() = 0;
    // 19-21: the motion-vector predictors of clause 8.4.1.3 from the context's caches
    // (one implementation for every class; the object is not used).
    virtual void PredictMvMedian(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                                 int32_t block, int32_t width, int32_t list);
    virtual void PredictMv16x8(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                               int32_t block, int32_t list);
    virtual void PredictMv8x16(DecoderThreadContext* ctx, int16_t* mv, int32_t ref,
                               int32_t block, int32_t list);
    // 22, 23: CABAC takes over / gives back the slice reader's position; CAVLC nothing.
    virtual void AttachBitstream(DecoderThreadContext* ctx) = 0;
    virtual void DetachBitstream(DecoderThreadContext* ctx) = 0;
    // 24: coded_block_pattern, or kMbParseError for a code beyond its table.
    virtual int32_t ReadCodedBlockPattern(DecoderThreadContext* ctx, StreamReader* rd,
                                          int intra) = 0;
    // 25: mb_qp_delta.
    virtual int32_t ReadMbQpDelta(DecoderThreadContext* ctx, StreamReader* rd) = 0;
    // 26: non-zero once the reader has consumed bits beyond the slice data or met data
    // it cannot decode; the slice loop asks after every macroblock and fails the slice.
    virtual int StreamOverrun(DecoderThreadContext* ctx, const StreamReader* rd) = 0;

    const KernelTable* kernels;
};
