// H264SyntaxReader_cabac: the syntax reader of slices with entropy_coding_mode_flag 1 in
// frames and field pictures, on its own CABAC_Parser. The MBAFF variant derives from it
// and replaces the destructor, ReadMbTypeAndSkip and LoadNeighbourContext only; every
// other operation serves MBAFF frames as it stands.
//
// What the CABAC path keeps per macroblock beyond the common record (mb_record.h):
// - coded_block_pattern bits 8, 7, 6: coded_block_flag of the Intra_16x16 luma DC, Cb DC
//   and Cr DC blocks; I_PCM holds 0x1EF. In B slices 1 for a coded macroblock and 0 for
//   B_Skip between mb_skip_flag and the residual.
// - coded_4x4_mask: the coded_block_flag of every block (I_PCM: all ones).
// - left_record / top_record: neighbours A and B in the slice, else null. The mb_type
//   operation decides them once per macroblock; every later context increment of the
//   macroblock uses them.
// - DecoderThreadContext::mvd_edge_l0/_l1, per macroblock eight (x, y) mvd pairs packed x
//   low, y high: 0-3 the right column top to bottom, 4-6 the bottom row columns 0-2 (pair
//   3 doubles as column 3), 7 unused. Zero for skipped, direct and intra macroblocks.
// - DecoderThreadContext::neighbour_cbp_top / _left: the coded_block_pattern of B / A
//   exclusive-or 15, or for a missing neighbour 0x1C0 (current macroblock intra) or 0.
// - nnz_cache holds coded_block_flags (0 or 1) on this path.
#pragma once

#include <cstdint>

#include "syntax/syntax_reader.h"

class CABAC_Parser;

// I_PCM's coded_block_pattern word: luma 15, chroma 2 and all three DC flags.
constexpr int32_t kCabacCbpPcm = 0x1EF;
// Neighbour word of a missing neighbour of an intra macroblock: every DC block coded.
constexpr uint32_t kCabacMissingIntraWord = 0x1C0;

class H264SyntaxReader_cabac : public H264SyntaxReader {
public:
    // The parser is null when it could not be allocated; the slice loop then refuses the
    // slice (Usable()).
    explicit H264SyntaxReader_cabac(const KernelTable* kernels);
    ~H264SyntaxReader_cabac() override;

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
    // The engine has consumed more than the slice holds (it reads zeros there), met a
    // forbidden codIOffset or an invalid cabac_init_idc, or I_PCM samples ran past the
    // end of the slice.
    int StreamOverrun(DecoderThreadContext* ctx, const StreamReader* rd) override;

    CABAC_Parser* parser = nullptr;  // owned

protected:
    // The intra masks, intra mode cache and coded-block flags of the macroblock whose
    // neighbours A, B, C, D have the kinds given (-1 unavailable), shared by both loaders.
    void LoadIntraAndFlags(DecoderThreadContext* ctx, int32_t kind, const int32_t* nk);
};
