// H264SyntaxReader_cavlc: the syntax reader of slices with entropy_coding_mode_flag 0 in
// frames and field pictures. The MBAFF variant derives from it and replaces the
// destructor, ReadMbTypeAndSkip and LoadNeighbourContext only.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "entropy/cavlc_nc.h"
#include "h264/scaling_matrices.h"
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
    // Per slice, by QP_Y: QPc of Cb and Cr and their DC scales, from the slice's parameter
    // set and scaling tables (StartSliceData). One line a macroblock, where the parameter
    // set, the QPc table and two scale rows took four and missed as often as not.
    struct alignas(32) ChromaQpRow {
        int32_t dc_scale[2][2];  // [inter][Cb, Cr]
        uint8_t qpc[2];
    };
    ChromaQpRow chroma_rows_[kNumQp] = {};

    // The residual blocks of ReadResidual once coded_block_pattern and QP_Y are known.
    int ReadResidualBlocks(DecoderThreadContext* ctx, MbRecord* mb, CavlcBitWindow* w,
                           int32_t cbp, int qp, bool intra);
};

// Byte runs of the count records (DecoderThreadContext::nnz_records) moved as words:
// bytes 3-6 hold the luma bottom row as columns 3, 0, 1, 2, bytes 8-9 and 11-12 the Cb
// and Cr bottom rows as columns 1, 0; a rotation puts each run in cache order.
static_assert(std::endian::native == std::endian::little, "the record words are little-endian");

// Four bytes b0 b1 b2 b3 as b1 b2 b3 b0 (RecordOfLumaRow undoes it), two as b1 b0.
inline uint32_t LumaRowOfRecord(uint32_t v) { return (v >> 8) | (v << 24); }
inline uint32_t RecordOfLumaRow(uint32_t v) { return (v << 8) | (v >> 24); }
inline uint16_t SwapPair(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t LoadPair(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StorePair(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The coefficient counts of the blocks above a macroblock into its cache (luma bottom
// row to entries 4-7, Cb and Cr bottom rows to 1-2 and 25-26) from the record of the
// macroblock above (bytes 4, 5, 6, 3; 9, 8; 12, 11), or unavailable without one.
inline void LoadNnzAbove(uint8_t* nnz, const uint8_t* above) {
    // Straight code: this runs for every coded macroblock.
    if (above) {
        StoreWord(nnz + 4, LumaRowOfRecord(LoadWord(above + 3)));
        StorePair(nnz + 1, SwapPair(LoadPair(above + 8)));
        StorePair(nnz + 25, SwapPair(LoadPair(above + 11)));
    } else {
        StoreWord(nnz + 4, kNnzUnavailable * 0x01010101u);
        StorePair(nnz + 1, uint16_t(kNnzUnavailable * 0x0101u));
        StorePair(nnz + 25, uint16_t(kNnzUnavailable * 0x0101u));
    }
}

// The record of a macroblock from its cache: bytes 0-3 the luma right column (entries
// 15, 23, 31, 39), 3-6 the luma bottom row (39, 36, 37, 38), 7-9 Cb (10, 18, 17), 10-12
// Cr (34, 42, 41), as NzCountCachePos lists them.
inline void StoreNnzRecord(uint8_t* record, const uint8_t* nnz) {
    record[0] = nnz[15];
    record[1] = nnz[23];
    record[2] = nnz[31];
    StoreWord(record + 3, RecordOfLumaRow(LoadWord(nnz + 36)));
    record[7] = nnz[10];
    StorePair(record + 8, SwapPair(LoadPair(nnz + 17)));
    record[10] = nnz[34];
    StorePair(record + 11, SwapPair(LoadPair(nnz + 41)));
}
