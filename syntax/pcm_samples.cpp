/*
 * Copies raw 8-bit samples into the coefficient array, with both chroma blocks side by side below
 * luma.
 */
#include "syntax/pcm_samples.h"

#include "common/stream_reader.h"
#include "syntax/mb_cache.h"

void ReadPcmSampleBytes(StreamReader* rd, MbCache* cache, uint32_t chroma_format_idc) {
    ExpGolomb_Parser::ByteAlign(rd);
    int16_t* c = &cache->coeffs[0][0];
    for (int i = 0; i < 256; ++i) c[i] = int16_t(ExpGolomb_Parser::ReadBits(8, rd));
    if (chroma_format_idc == 0) return;
    // All of Cb precedes Cr in the stream; Cr (3, 2) lands at 288 + 8 + 3 = 299.
    for (int comp = 0; comp < 2; ++comp)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                c[16 * (16 + y) + 8 * comp + x] = int16_t(ExpGolomb_Parser::ReadBits(8, rd));
}
