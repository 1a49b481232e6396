// H264SyntaxReader_cavlc: the syntax reader of slices with entropy_coding_mode_flag 0 in
// frames and field pictures. The MBAFF variant derives from it and replaces the
// destructor, ReadMbTypeAndSkip and LoadNeighbourContext only.
#pragma once

#include <cstdint>

#include "entropy/cavlc_nc.h"
#include "syntax/mb_cache.h"
#include "syntax/syntax_reader.h"

class CAVLC_Parser;
struct CavlcBitWindow;

// sub_mb_type of P and B slices (Tables 7-17 and 7-18): quadrant kind and lists.
extern const uint8_t SubMbPartKindP[4];
extern const uint8_t SubMbPartKindB[13];
extern const uint8_t SubMbPredFlagsB[13];

class H264SyntaxReader_cavlc : public H264SyntaxReader {
public:
    // The parser is null when its tables could not be allocated; the slice loop then
    // refuses the slice (Usable()).
    explicit H264SyntaxReader_cavlc(const KernelTable* kernels);
    ~H264SyntaxReader_cavlc() override;

    bool Usable() const { return parser != nullptr; }

    void StartSliceData(DecoderThreadContext* ctx) override;
    int ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int ReadMbTypeI(DecoderThreadContext* ctx, MbRecord* mb) override;
    int ReadMbTypeP(DecoderThreadContext* ctx, MbRecord* mb) override;
    int ReadMbTypeB(DecoderThreadContext* ctx, MbRecord* mb) override;
    int ReadSubMbTypes(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int ReadSubMbTypesP(DecoderThreadContext* ctx, MbRecord* mb) override;
    int ReadSubMbTypesB(DecoderThreadContext* ctx, MbRecord* mb) override;
    void LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) override;
    void LoadNeighbourContextIntra(DecoderThreadContext* ctx, int32_t kind) override;
    int ReadIntraPredModes(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int ReadResidual(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int ParseInterPrediction(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int ReadRefIdx(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int ReadMvdAndPredictMv(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int IsEndOfSliceData(StreamReader* rd, int may_end) override;
    int ReadPcmSamples(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    int HasPendingSkip() override;
    void AttachBitstream(DecoderThreadContext* ctx) override;
    void DetachBitstream(DecoderThreadContext* ctx) override;
    int32_t ReadCodedBlockPattern(DecoderThreadContext* ctx, StreamReader* rd, int intra) override;
    int32_t ReadMbQpDelta(DecoderThreadContext* ctx, StreamReader* rd) override;
    int StreamOverrun(DecoderThreadContext* ctx, const StreamReader* rd) override;
    // 27 (CAVLC classes only): nC of coeff_token for block 0-23 from the non-zero-count
    // cache (clause 9.2.1), 0 to 16.
    virtual int PredictTotalCoeff(DecoderThreadContext* ctx, int32_t block);

    // -1 when the next macroblock begins with mb_skip_run; otherwise the macroblocks of
    // the current run still to come after the current one.
    int32_t skip_run = -1;
    CAVLC_Parser* parser = nullptr;  // owned

protected:
    // Steps of ReadMbTypeAndSkip, shared with the MBAFF reader: the skip run of a P or B
    // macroblock (mb_skip_run read when none is pending; 1 while the macroblock lies in
    // the run, 0 when it is coded, kMbParseError for a run past the picture), and the
    // mb_type of a coded macroblock (0, or kMbParseError beyond its table).
    int StepSkipRun(DecoderThreadContext* ctx, StreamReader* rd);
    int ReadCodedMbType(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd);

private:
    // The residual blocks of ReadResidual once coded_block_pattern and QP_Y are known.
    int ReadResidualBlocks(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow* w,
                           int32_t cbp, int qp, bool intra);
};

// The coefficient counts of the blocks above a macroblock into its cache (luma bottom
// row, Cb and Cr bottom rows) from the record of the macroblock above, or unavailable
// without one.
inline void LoadNnzAbove(uint8_t* nnz, const uint8_t* above) {
    static constexpr int kCache[8] = {4, 5, 6, 7, 1, 2, 25, 26};
    static constexpr int kRecord[8] = {4, 5, 6, 3, 9, 8, 12, 11};
    // Straight code: this runs for every coded macroblock.
    if (above) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) nnz[kCache[k]] = above[kRecord[k]];
    } else {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) nnz[kCache[k]] = kNnzUnavailable;
    }
}
