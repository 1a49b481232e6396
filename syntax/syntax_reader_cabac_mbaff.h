// H264SyntaxReader_cabac_Mbaff: the CABAC syntax reader of MBAFF frames. It decodes
// mb_skip_flag, mb_field_decoding_flag and mb_type of macroblock pairs with the
// neighbour links of the pair structure and loads the neighbours of a macroblock from
// it; every other step is the frame reader's.
#pragma once

#include "syntax/syntax_reader_cabac.h"

class H264SyntaxReader_cabac_Mbaff : public H264SyntaxReader_cabac {
public:
    explicit H264SyntaxReader_cabac_Mbaff(const KernelTable* kernels) : H264SyntaxReader_cabac(kernels) {}
    ~H264SyntaxReader_cabac_Mbaff() override = default;

    // mb_skip_flag, mb_field_decoding_flag and mb_type of a pair member (clauses 7.3.4,
    // 7.4.4, 9.3.3.1.1.1 to 9.3.3.1.1.3): 1 skipped, 0 coded. Sets the pair words and
    // the record links A and B of the context increments. A skipped top macroblock
    // takes the flag of its bottom macroblock, decoded ahead and undone, or the inferred
    // one when the bottom macroblock is skipped too.
    int ReadMbTypeAndSkip(DecoderThreadContext* ctx, MbRecord* mb, StreamReader* rd) override;
    // Neighbours from the pair structure (clause 6.4.12.2), with the coded-block flags,
    // the neighbour coded_block_pattern words and the mvd and direct caches.
    void LoadNeighbourContext(DecoderThreadContext* ctx, int32_t kind) override;
};
