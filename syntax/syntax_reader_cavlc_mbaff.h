// H264SyntaxReader_cavlc_Mbaff: the CAVLC syntax reader of MBAFF frames. It reads the
// skip runs and mb_field_decoding_flag of macroblock pairs and loads the neighbours of a
// macroblock from the pair structure; every other step is the frame reader's.
#pragma once

#include "syntax/syntax_reader_cavlc.h"

class H264SyntaxReader_cavlc_Mbaff : public H264SyntaxReader_cavlc {
public:
    explicit H264SyntaxReader_cavlc_Mbaff(const KernelTable* kernels) : H264SyntaxReader_cavlc(kernels) {}
    ~H264SyntaxReader_cavlc_Mbaff() override = default;

    // mb_skip_run, mb_field_decoding_flag and mb_type of a pair member (clauses 7.3.4,
    // 7.4.4): 1 skipped, 0 coded, kMbParseError for a run past the picture or an mb_type
    // beyond its table. A skipped top macroblock takes the flag its coded bottom
    // macroblock will read (peeked), or the inferred one when both are skipped.
    int ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    // The frame reader's per-slice-kind entries read a frame's skip run inline; these
    // take the pair's.
    int ReadMbTypeI(DecoderThreadContext* ctx, MbRecord* mb) override;
    int ReadMbTypeP(DecoderThreadContext* ctx, MbRecord* mb) override;
    int ReadMbTypeB(DecoderThreadContext* ctx, MbRecord* mb) override;
    // Neighbours from the pair structure (clause 6.4.12.2); I slices reach it through the
    // base class's LoadNeighbourContextIntra.
    void LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) override;
};
